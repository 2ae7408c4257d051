# Several copies of one disc in a folder of images: the source layer over the
# fake file primitive (both builds), then the built binary on copies rescued
# by GNU ddrescue and ripped raw.
add_executable(copies_tests
  ${CMAKE_CURRENT_LIST_DIR}/copies/copies_source_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_include_directories(copies_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(copies_tests PRIVATE spanfetch_source rip_writer iso_builder udf_builder image_builder
                      GTest::gtest_main)
gtest_discover_tests(copies_tests TEST_PREFIX copies. DISCOVERY_TIMEOUT 60)
