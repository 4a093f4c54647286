# The Windows build's third-party libraries: cross-built from Debian's
# sources by scripts/windows-libs into the build tree at configure time (a
# library whose pinned version and recipe have not changed is not rebuilt),
# then offered under the target names the Linux build gets from pkg-config,
# so that one CMakeLists serves both systems.
set(ivz_windows_libs ${CMAKE_BINARY_DIR}/third-party)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-libs ${ivz_windows_libs}
  RESULT_VARIABLE ivz_windows_libs_result)
if(NOT ivz_windows_libs_result EQUAL 0)
  message(FATAL_ERROR "scripts/windows-libs failed (${ivz_windows_libs_result})")
endif()
# Configure again when the pins or the recipe change.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/scripts/windows-libs ${PROJECT_SOURCE_DIR}/cmake/windows-libs.versions)

set(ivz_windows_libs_prefix ${ivz_windows_libs}/prefix)

# ivz_windows_library(TARGET ARCHIVES... [DEFINES ...] [LINKS ...])
function(ivz_windows_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ARCHIVES;DEFINES;LINKS")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  list(TRANSFORM arg_ARCHIVES PREPEND ${ivz_windows_libs_prefix}/lib/lib)
  list(TRANSFORM arg_ARCHIVES APPEND .a)
  target_include_directories(${target} SYSTEM INTERFACE ${ivz_windows_libs_prefix}/include)
  target_compile_definitions(${target} INTERFACE ${arg_DEFINES})
  target_link_libraries(${target} INTERFACE ${arg_ARCHIVES} ${arg_LINKS})
endfunction()

# Schannel: TLS and the trust store are the system's; HTTP/2 through nghttp2.
ivz_windows_library(PkgConfig::CURL ARCHIVES curl nghttp2 DEFINES CURL_STATICLIB
  LINKS ws2_32 crypt32 bcrypt advapi32 winmm Threads::Threads)
ivz_windows_library(PkgConfig::SODIUM ARCHIVES sodium DEFINES SODIUM_STATIC
  LINKS Threads::Threads)
ivz_windows_library(PkgConfig::LIBZIP ARCHIVES zip DEFINES ZIP_STATIC
  LINKS ${CMAKE_FIND_ROOT_PATH}/lib/libz.a advapi32)
# The decoder only: the page is compressed on the build machine.
ivz_windows_library(PkgConfig::BROTLI ARCHIVES brotlidec brotlicommon)
