# The UDF reader: unit tests on built volumes (both builds), images made by
# Debian's UDF tools and genisoimage, and a short fuzzing run (Linux builds).
add_library(udf_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_builder.cpp)
target_include_directories(udf_builder PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(udf_tests ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_link_libraries(udf_tests PRIVATE spanfetch_source udf_builder image_builder GTest::gtest_main)
gtest_discover_tests(udf_tests TEST_PREFIX udf. DISCOVERY_TIMEOUT 60)

if(WIN32)
  return()
endif()
