# Runs against real devices and real read errors: loop devices with 2048- and
# 4096-byte sectors (skipped where the machine cannot make them) and a
# preloaded shim that makes chosen bytes of a part unreadable.
# POSIX processes and terminals only; the Windows build has its own (windows.cmake).
if(WIN32)
  return()
endif()
enable_language(C)
# A library preloaded into spanfetch that makes chosen calls fail. It must stay
# free of the sanitizers so it can load before them, and of fortified headers,
# which make the libc functions it defines inline wrappers.
function(add_fault_shim name)
  add_library(${name} SHARED ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/devices/${name}.c)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_compile_options(${name} PRIVATE -fno-sanitize=all "SHELL:-U _FORTIFY_SOURCE")
  target_link_options(${name} PRIVATE -fno-sanitize=all)
  target_link_libraries(${name} PRIVATE dl)
endfunction()
add_fault_shim(read_fault_shim)

foreach(sector 2048 4096)
  add_test(NAME loop_device_${sector}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices/loop_device_test.sh
                   $<TARGET_FILE:spanfetch> $<TARGET_FILE:mkimage> ${sector})
  set_tests_properties(loop_device_${sector} PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 120)
endforeach()

add_test(NAME read_faults
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices/read_fault_test.sh
                 $<TARGET_FILE:spanfetch> $<TARGET_FILE:mkimage> $<TARGET_FILE:read_fault_shim>)
set_tests_properties(read_faults PROPERTIES TIMEOUT 120)

# The progress figure on a pseudo-terminal, over parts the shim slows down.
add_e2e_gtest(progress_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e/progress_test.cpp
              LIBRARIES tty_driver TIMEOUT 120)
target_compile_definitions(progress_e2e_tests PRIVATE READ_FAULT_SHIM="$<TARGET_FILE:read_fault_shim>")
add_dependencies(progress_e2e_tests read_fault_shim)

add_fault_shim(flush_fault_shim)

add_test(NAME destination_flushes
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices/flush_test.sh
                 $<TARGET_FILE:spanfetch> $<TARGET_FILE:mkimage> $<TARGET_FILE:flush_fault_shim>)
set_tests_properties(destination_flushes PROPERTIES TIMEOUT 120)

add_test(NAME partial_last_sector
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices/partial_marker_test.sh
                 $<TARGET_FILE:spanfetch> $<TARGET_FILE:mkimage>)
set_tests_properties(partial_last_sector PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 120)

# Parts written behind the copy: tails that are not whole direct-write blocks
# come out byte-exact, and a write failing at any buffer ends the run with
# exit 6 naming the part (a preloaded shim fails the writes).
add_fault_shim(write_fault_shim)

add_test(NAME destination_written_behind
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices/write_behind_test.sh
                 $<TARGET_FILE:spanfetch> $<TARGET_FILE:mkimage> $<TARGET_FILE:write_fault_shim>)
set_tests_properties(destination_written_behind PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)
