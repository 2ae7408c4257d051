# spanfetch.exe end to end under wine: conversions without a console, and the
# two dialogues in a terminal. Only in the Windows build.
if(NOT WIN32)
  return()
endif()

# fault_fs (devices/fault_fs.c) serves a part slowly for the progress case.
# It is a Linux program, so it is built with the host's C compiler, which
# this cross build does not otherwise use; without that or libfuse3 the case skips.
set(SPANFETCH_HOST_FAULT_FS "")
find_program(SPANFETCH_HOST_CC NAMES cc gcc)
find_program(SPANFETCH_HOST_PKG_CONFIG pkg-config)
if(SPANFETCH_HOST_CC AND SPANFETCH_HOST_PKG_CONFIG)
  execute_process(COMMAND ${SPANFETCH_HOST_PKG_CONFIG} --cflags --libs fuse3
                  OUTPUT_VARIABLE fuse_flags RESULT_VARIABLE fuse_missing OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(NOT fuse_missing)
    separate_arguments(fuse_flags UNIX_COMMAND "${fuse_flags}")
    set(SPANFETCH_HOST_FAULT_FS ${CMAKE_CURRENT_BINARY_DIR}/host/fault_fs)
    add_custom_command(OUTPUT ${SPANFETCH_HOST_FAULT_FS}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
      COMMAND ${SPANFETCH_HOST_CC} -O2 -Wall -Wextra ${CMAKE_CURRENT_LIST_DIR}/devices/fault_fs.c ${fuse_flags}
              -o ${SPANFETCH_HOST_FAULT_FS}
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/devices/fault_fs.c
      VERBATIM)
    add_custom_target(host_fault_fs ALL DEPENDS ${SPANFETCH_HOST_FAULT_FS})
  endif()
endif()

# UTF-8 and UTF-16 names and the long form of paths, run under wine.
add_executable(wide_path_tests ${CMAKE_CURRENT_LIST_DIR}/platform/wide_path_test.cpp)
target_link_libraries(wide_path_tests PRIVATE spanfetch_platform GTest::gtest_main)
gtest_discover_tests(wide_path_tests DISCOVERY_TIMEOUT 120)

set(SPANFETCH_WINE_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows)
set(SPANFETCH_WINE_ENV
    "WINE=${SPANFETCH_WINE}"
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    "SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/wine_scratch"
    "SPANFETCH_EXE=$<TARGET_FILE:spanfetch>"
    "MKIMAGE_EXE=$<TARGET_FILE:mkimage>"
    "RIPIMAGE_EXE=$<TARGET_FILE:ripimage>"
    "FAULT_FS=${SPANFETCH_HOST_FAULT_FS}")

# add_wine_test(NAME SCRIPT GROUP): one group of cases; 77 means skipped (no wine outside CI).
function(add_wine_test name script group)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ${SPANFETCH_WINE_ENV} bash ${SPANFETCH_WINE_SCRIPTS}/${script} ${group})
  set_tests_properties(${name} PROPERTIES
                       FIXTURES_REQUIRED wine_prefix
                       RESOURCE_LOCK wine_drives  # the drive letters belong to the prefix
                       SKIP_RETURN_CODE 77
                       TIMEOUT 600)
endfunction()

add_test(NAME wine.prefix COMMAND ${CMAKE_COMMAND} -E env ${SPANFETCH_WINE_ENV} bash ${SPANFETCH_WINE_SCRIPTS}/prefix_setup.sh)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix SKIP_RETURN_CODE 77 TIMEOUT 300)

foreach(group usage paths signatures multipart exit_codes)
  add_wine_test(wine.conversion.${group} conversion_cases.sh ${group})
endforeach()

foreach(group overwrite disc_wait progress names)
  add_wine_test(wine.dialogue.${group} dialogue_cases.sh ${group})
endforeach()

foreach(group image_file image_folder rip_file rip_folder rescued chd copies)
  add_wine_test(wine.disc_image.${group} disc_image_cases.sh ${group})
endforeach()

foreach(group udf_file udf_folder)
  add_wine_test(wine.disc_image.${group} udf_image_cases.sh ${group})
endforeach()

foreach(group scripts long_paths)
  add_wine_test(wine.names.${group} name_cases.sh ${group})
endforeach()

add_test(NAME package.windows_zip
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/zip_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package.windows_zip PROPERTIES TIMEOUT 120)

# The installer: built, installed into the prefix, used by name and uninstalled.
add_test(NAME package.windows_installer
         COMMAND ${CMAKE_COMMAND} -E env ${SPANFETCH_WINE_ENV}
                 bash ${CMAKE_CURRENT_LIST_DIR}/package/windows_installer_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package.windows_installer PROPERTIES
                     FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_drives SKIP_RETURN_CODE 77 TIMEOUT 300)
