# The UDF reader: unit tests on built volumes (both builds), images made by
# Debian's UDF tools and genisoimage, and a short fuzzing run (Linux builds).
add_library(udf_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_builder.cpp)
target_include_directories(udf_builder PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(udf_tests ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_link_libraries(udf_tests PRIVATE spanfetch_source udf_builder iso_builder image_builder GTest::gtest_main)
gtest_discover_tests(udf_tests TEST_PREFIX udf. DISCOVERY_TIMEOUT 60)

if(WIN32)
  return()
endif()
# The built binary converting from UDF images.
add_e2e_gtest(udf_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e/udf_image_test.cpp
              LIBRARIES udf_builder TIMEOUT 180)

add_executable(udf_cat ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_cat.cpp)
target_link_libraries(udf_cat PRIVATE spanfetch_source spanfetch_platform)
add_executable(udf_make ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_make.cpp)
target_link_libraries(udf_make PRIVATE udf_builder)
add_executable(udf_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/udf_seeds.cpp)
target_link_libraries(udf_seeds PRIVATE udf_builder)

# Volumes of Debian's UDF tools and genisoimage, and the builder's volumes
# as udfinfo reads them.
add_test(NAME udf.tools
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_tools_test.sh $<TARGET_FILE:udf_cat>
                 $<TARGET_FILE:udf_seeds> ${CMAKE_CURRENT_BINARY_DIR}/udf_tools)
set_tests_properties(udf.tools PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# A short fuzzing run; tests/fuzz/run_fuzz.sh SECONDS DIR udf runs longer ones.
add_test(NAME udf.fuzz_smoke
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_fuzz.sh 10 ${CMAKE_CURRENT_BINARY_DIR}/udf_fuzz udf)
set_tests_properties(udf.fuzz_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# spanfetch reading UDF discs from a stand-in drive: a loop device with
# 2048-byte sectors over volumes of each partition kind.
add_test(NAME udf.loop_device
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/devices/udf_loop_test.sh $<TARGET_FILE:spanfetch>
                 $<TARGET_FILE:mkimage> $<TARGET_FILE:udf_make>)
set_tests_properties(udf.loop_device PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 180)

# UDF volumes in the images rippers write (the rip writer's formats).
add_test(NAME udf.rips
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_rips_test.sh $<TARGET_FILE:spanfetch>
                 $<TARGET_FILE:mkimage> $<TARGET_FILE:udf_make> $<TARGET_FILE:ripimage>
                 ${CMAKE_CURRENT_BINARY_DIR}/udf_rips)
set_tests_properties(udf.rips PROPERTIES TIMEOUT 300)

# Hostile images for the lookup benchmark (bench/hostile_udf_lookup.sh).
add_executable(udf_hostile ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_hostile.cpp)
target_link_libraries(udf_hostile PRIVATE udf_builder)
add_executable(udf_mutate ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_mutate.cpp)
target_link_libraries(udf_mutate PRIVATE udf_builder)

# The reader against udfclient and 7zz over the fuzz seeds and their mutations.
add_test(NAME udf.differential
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/source/udf/udf_differential_test.sh $<TARGET_FILE:udf_cat>
                 $<TARGET_FILE:udf_seeds> $<TARGET_FILE:udf_mutate> ${CMAKE_CURRENT_BINARY_DIR}/udf_differential)
set_tests_properties(udf.differential PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
