# The libraries of the CHD codecs beside zlib: liblzma (raw LZMA1), libFLAC
# (FLAC frames) and libzstd, as the interface target spanfetch_codec_libraries.
#
# Linux: Debian's -dev packages (liblzma-dev, libflac-dev, libzstd-dev),
# through pkg-config.
# Windows (mingw-w64): static libraries built from Debian's source packages of
# the same versions by tools/windows-libs.sh into a cache folder outside the
# checkout; its --prefix names the folder for the installed versions, or
# -DSPANFETCH_WINLIBS_PREFIX=DIR names one.
add_library(spanfetch_codec_libraries INTERFACE)

if(WIN32)
  set(SPANFETCH_WINLIBS_PREFIX "" CACHE PATH
      "Folder of the Windows build's static liblzma, libFLAC and libzstd (default: what tools/windows-libs.sh --prefix names)")
  set(prefix "${SPANFETCH_WINLIBS_PREFIX}")
  if(NOT prefix)
    # Asked at every configure: the folder follows the -dev packages' versions.
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/windows-libs.sh --prefix
                    OUTPUT_VARIABLE prefix ERROR_VARIABLE why RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "The Windows build needs liblzma, libFLAC and libzstd built for it from Debian's "
                          "sources: run tools/windows-libs.sh first (as root, a few minutes; .ci/run does), "
                          "or name their folder with -DSPANFETCH_WINLIBS_PREFIX=DIR.\n${why}")
    endif()
  endif()
  set(libraries "")
  # The order of a static link: libFLAC before what it might need.
  foreach(name FLAC lzma zstd)
    if(NOT EXISTS "${prefix}/lib/lib${name}.a")
      message(FATAL_ERROR "${prefix} holds no lib/lib${name}.a: run tools/windows-libs.sh")
    endif()
    list(APPEND libraries "${prefix}/lib/lib${name}.a")
  endforeach()
  message(STATUS "CHD codec libraries (static, from Debian's sources): ${prefix}")
  # Their copyright files go with the program (cmake/packaging.cmake).
  set(SPANFETCH_WINLIBS_DIR "${prefix}")
  target_include_directories(spanfetch_codec_libraries SYSTEM INTERFACE "${prefix}/include")
  target_link_libraries(spanfetch_codec_libraries INTERFACE ${libraries})
  # Their headers declare static functions, not a DLL's imports.
  target_compile_definitions(spanfetch_codec_libraries INTERFACE LZMA_API_STATIC FLAC__NO_DLL)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPANFETCH_CODECS REQUIRED IMPORTED_TARGET liblzma flac libzstd)
  target_link_libraries(spanfetch_codec_libraries INTERFACE PkgConfig::SPANFETCH_CODECS)
endif()
