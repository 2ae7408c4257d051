# CHD: the decompressors of its hunks (source/medium/chd/chd_codecs) on
# streams of the libraries' own encoders and of independent tools, in both
# builds (the Windows one under wine).
add_library(chd_codec_encoders STATIC ${CMAKE_CURRENT_LIST_DIR}/chd/codec_encoders.cpp)
target_include_directories(chd_codec_encoders PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(chd_codec_encoders PUBLIC spanfetch_codec_libraries ZLIB::ZLIB)

# The tools' streams are made on the host at test time, before the tests that read them.
set(SPANFETCH_CODEC_STREAMS ${CMAKE_CURRENT_BINARY_DIR}/chd_codec_streams)
add_test(NAME chd.codec_streams
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/chd/make_codec_streams.sh ${SPANFETCH_CODEC_STREAMS})
set_tests_properties(chd.codec_streams PROPERTIES FIXTURES_SETUP chd_codec_streams TIMEOUT 120)

add_executable(chd_codecs_tests ${CMAKE_CURRENT_LIST_DIR}/chd/codecs_test.cpp)
target_link_libraries(chd_codecs_tests PRIVATE spanfetch_source chd_codec_encoders GTest::gtest_main)
# Under wine the host's root is drive Z:.
set(streams_native ${SPANFETCH_CODEC_STREAMS})
if(WIN32)
  set(streams_native Z:${SPANFETCH_CODEC_STREAMS})
endif()
target_compile_definitions(chd_codecs_tests PRIVATE CODEC_STREAMS_DIR="${streams_native}")
gtest_discover_tests(chd_codecs_tests TEST_PREFIX chd. DISCOVERY_TIMEOUT 120
                     PROPERTIES FIXTURES_REQUIRED chd_codec_streams)

# A short fuzzing run of the decompressors (Linux builds: clang's fuzzer);
# tests/fuzz/run_fuzz.sh SECONDS DIR chd_codecs runs longer ones.
if(NOT WIN32)
  add_test(NAME chd.fuzz_smoke_codecs
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_fuzz.sh 10 ${CMAKE_CURRENT_BINARY_DIR}/chd_codecs_fuzz chd_codecs)
  set_tests_properties(chd.fuzz_smoke_codecs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
