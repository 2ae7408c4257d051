# Images rescued by GNU ddrescue: the mapfile parser, the source layer over the
# fake file primitive (both builds), then the built binary on images and
# mapfiles that ddrescue itself wrote, and a short fuzzing run of the parser.
add_executable(rescue_tests
  ${CMAKE_CURRENT_LIST_DIR}/rescue/rescue_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rescue/rescued_source_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_include_directories(rescue_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rescue_tests PRIVATE spanfetch_source rip_writer iso_builder image_builder GTest::gtest_main)
gtest_discover_tests(rescue_tests TEST_PREFIX rescue. DISCOVERY_TIMEOUT 60)

if(WIN32)
  return()
endif()
add_test(NAME rescue.ddrescue_images
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/rescued_image_test.sh $<TARGET_FILE:spanfetch>
                 $<TARGET_FILE:mkimage> $<TARGET_FILE:ripimage> $<TARGET_FILE:read_fault_shim>)
set_tests_properties(rescue.ddrescue_images PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# tests/fuzz/run_fuzz.sh SECONDS DIR rescue_map runs longer ones.
add_test(NAME rescue.fuzz_smoke
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_fuzz.sh 10 ${CMAKE_CURRENT_BINARY_DIR}/rescue_fuzz rescue_map)
set_tests_properties(rescue.fuzz_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
