# The benchmark script in its smoke mode: a tiny image set, one run of each
# tool, the outputs checked and the summary line printed last.
# POSIX processes and terminals only; the Windows build has its own (windows.cmake).
if(WIN32)
  return()
endif()
add_test(NAME bench_smoke
         COMMAND bash ${PROJECT_SOURCE_DIR}/bench/run.sh --smoke
                 --spanfetch $<TARGET_FILE:spanfetch> --mkimage $<TARGET_FILE:mkimage>
                 --ripimage $<TARGET_FILE:ripimage>
                 --dir ${CMAKE_BINARY_DIR}/bench-smoke)
# The summary is printed only once the outputs are verified, so matching it
# (which replaces the exit-code check) fails on a wrong conversion too.
set_tests_properties(bench_smoke PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "summary: directory/cat\\+sync [0-9.]+.*, spanfetch/dd-direct [0-9.]+, peak RSS [0-9.]+ MiB, syscalls/chunk [0-9.n/a]+\n$")

# The CHD benchmark in its smoke mode: a tiny set made into a CHD by chdman,
# the parts from it checked against the BIN/CUE's (skipped without chdman).
add_test(NAME bench_smoke_chd
         COMMAND bash ${PROJECT_SOURCE_DIR}/bench/chd.sh --smoke
                 --spanfetch $<TARGET_FILE:spanfetch> --mkimage $<TARGET_FILE:mkimage>
                 --ripimage $<TARGET_FILE:ripimage> --dir ${CMAKE_BINARY_DIR}/bench-smoke-chd)
set_tests_properties(bench_smoke_chd PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "(chd: \\.chd/extractcd [0-9.]+|CHD benchmark skipped: .*)\n$")
