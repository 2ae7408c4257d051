# Disc images in the formats rippers write (raw sectors, cue sheets, .mds,
# .nrg, .ccd): the rip writer that makes them from a volume (and its command
# line, ripimage), the source layer over the fake file primitive (both builds),
# then the built binary on rips of xorriso's images, and short fuzzing runs.
add_library(rip_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/rips/rip_writer.cpp)
target_include_directories(rip_writer PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(ripimage ${CMAKE_CURRENT_LIST_DIR}/rips/ripimage.cpp)
target_link_libraries(ripimage PRIVATE rip_writer)

add_executable(rips_tests
  ${CMAKE_CURRENT_LIST_DIR}/rips/rips_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rips/parity_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_include_directories(rips_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rips_tests PRIVATE spanfetch_source rip_writer iso_builder image_builder GTest::gtest_main)
gtest_discover_tests(rips_tests TEST_PREFIX rips. DISCOVERY_TIMEOUT 60)

if(WIN32)
  return()
endif()
find_program(SPANFETCH_XORRISO xorriso)
find_program(SPANFETCH_TOC2CUE toc2cue)
add_e2e_gtest(rips_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rips/rips_e2e_test.cpp
              LIBRARIES rip_writer spanfetch_source TIMEOUT 300)
target_compile_definitions(rips_e2e_tests PRIVATE XORRISO_BINARY="${SPANFETCH_XORRISO}"
                           TOC2CUE_BINARY="${SPANFETCH_TOC2CUE}")

# Short fuzzing runs of the descriptor decoders and of telling what an image
# file is, and of the TOC sheet decoder; tests/fuzz/run_fuzz.sh SECONDS DIR
# rip_descriptor|rip_medium|toc_sheet runs longer ones.
foreach(target rip_descriptor rip_medium toc_sheet)
  add_test(NAME rips.fuzz_smoke_${target}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_fuzz.sh 10 ${CMAKE_CURRENT_BINARY_DIR}/${target}_fuzz ${target})
  set_tests_properties(rips.fuzz_smoke_${target} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()

# The reader's volume against bchunk's and iat's .iso of the same rips, and a
# differential run of iat over the fuzz seeds and mutations of them.
add_executable(rip_volume ${CMAKE_CURRENT_LIST_DIR}/rips/rip_volume.cpp)
target_link_libraries(rip_volume PRIVATE spanfetch_source spanfetch_platform)
add_executable(rip_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/rip_seeds.cpp)
target_link_libraries(rip_seeds PRIVATE rip_writer iso_builder)
add_test(NAME rips.oracles
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rips/oracle_test.sh $<TARGET_FILE:ripimage> $<TARGET_FILE:rip_volume>
                 $<TARGET_FILE:rip_seeds> ${CMAKE_CURRENT_BINARY_DIR}/rip_oracles)
set_tests_properties(rips.oracles PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
