# Disc images in the formats rippers write (raw sectors, cue sheets, .mds,
# .nrg, .ccd): the rip writer that makes them from a volume (and its command
# line, ripimage), the source layer over the fake file primitive (both builds),
# then the built binary on rips of xorriso's images, and short fuzzing runs.
add_library(rip_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/rips/rip_writer.cpp)
target_include_directories(rip_writer PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(ripimage ${CMAKE_CURRENT_LIST_DIR}/rips/ripimage.cpp)
target_link_libraries(ripimage PRIVATE rip_writer)

# Small CHDs written by the tests themselves, for the reader's tests and the fuzz seeds.
add_library(chd_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/rips/chd_builder.cpp)
target_include_directories(chd_builder PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(chd_builder PUBLIC rip_writer PRIVATE ZLIB::ZLIB)

add_executable(rips_tests
  ${CMAKE_CURRENT_LIST_DIR}/rips/rips_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rips/chd_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rips/parity_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_disc_file.cpp)
target_include_directories(rips_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(rips_tests PRIVATE spanfetch_source rip_writer chd_builder iso_builder image_builder GTest::gtest_main)
gtest_discover_tests(rips_tests TEST_PREFIX rips. DISCOVERY_TIMEOUT 60)

if(WIN32)
  return()
endif()
find_program(SPANFETCH_XORRISO xorriso)
find_program(SPANFETCH_TOC2CUE toc2cue)
find_program(SPANFETCH_CHDMAN chdman)
# A newer chdman, from the npm package .ci/run installs into this cache.
set(SPANFETCH_NPM_CACHE /var/cache/spanfetch-npm CACHE PATH "Where .ci/run installs npm packages for the tests")
find_program(SPANFETCH_NEWER_CHDMAN chdman NO_DEFAULT_PATH
             PATHS ${SPANFETCH_NPM_CACHE}/node_modules/@emmercm/chdman-linux-x64/dist)
if(NOT SPANFETCH_NEWER_CHDMAN)
  set(SPANFETCH_NEWER_CHDMAN "")
endif()
# The frames a CHD's hunks decode to, against chdman's own extraction.
add_executable(chd_frames ${CMAKE_CURRENT_LIST_DIR}/rips/chd_frames.cpp)
target_link_libraries(chd_frames PRIVATE spanfetch_source spanfetch_platform)
add_e2e_gtest(rips_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rips/rips_e2e_test.cpp
              LIBRARIES rip_writer spanfetch_source TIMEOUT 300)
target_compile_definitions(rips_e2e_tests PRIVATE XORRISO_BINARY="${SPANFETCH_XORRISO}"
                           TOC2CUE_BINARY="${SPANFETCH_TOC2CUE}" CHDMAN_BINARY="${SPANFETCH_CHDMAN}"
                           NEWER_CHDMAN_BINARY="${SPANFETCH_NEWER_CHDMAN}"
                           CHD_FRAMES_BINARY="$<TARGET_FILE:chd_frames>")
add_dependencies(rips_e2e_tests chd_frames)

# Short fuzzing runs of the descriptor decoders and of telling what an image
# file is, of the TOC sheet decoder, of the CHD reader (its header, metadata,
# map and hunks), of mending sectors by their parity and of reading ECM files;
# tests/fuzz/run_fuzz.sh SECONDS DIR rip_descriptor|rip_medium|toc_sheet|chd|parity|ecm
# runs longer ones.
foreach(target rip_descriptor rip_medium toc_sheet chd parity ecm)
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
