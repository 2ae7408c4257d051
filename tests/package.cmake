# The Debian package, built, unpacked and run on a sample image (Linux builds only).
if(NOT WIN32)
  # Calls are fortified only where the build optimises, and a sanitizer build
  # replaces them with its own checks.
  if(NOT SPANFETCH_SANITIZE AND (CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
                                 OR CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE"))
    set(SPANFETCH_FORTIFIED fortified)
  else()
    set(SPANFETCH_FORTIFIED unfortified)
  endif()
  add_test(NAME package.debian_install
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/install_test.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:mkimage>
            ${SPANFETCH_FORTIFIED})
  set_tests_properties(package.debian_install PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
