# The test programs of the windows build (ivz_add_gtest in ../CMakeLists.txt
# runs each one whole under Wine).
ivz_add_gtest(base_tests
  SOURCES base/semver_test.cpp base/result_test.cpp base/task_runtime_test.cpp
          base/check_test.cpp base/json_limits_test.cpp
  LIBS ivz_base)

ivz_add_gtest(net_url_tests
  SOURCES net/url_test.cpp net/urlpattern_test.cpp net/urlpattern_regex_test.cpp
          net/scope_pattern_test.cpp
  LIBS ivz_net_rules nlohmann_json::nlohmann_json)

# platform/ on the Windows API, with the cases Linux cannot show: the
# arguments a started program receives (recorded by ivz-argv-recorder),
# msiexec from the system folder, replacement with the old file open.
add_executable(ivz-argv-recorder platform/windows/argv_recorder.cpp)
target_link_libraries(ivz-argv-recorder PRIVATE ivz_platform nlohmann_json::nlohmann_json)
target_link_options(ivz-argv-recorder PRIVATE -municode)
ivz_add_gtest(platform_tests
  SOURCES platform/windows/files_windows_test.cpp platform/archived_mode_test.cpp
          platform/windows/process_windows_test.cpp
          platform/windows/folders_threads_windows_test.cpp platform/windows_command_line_test.cpp
  LIBS ivz_platform ivz_update_rules nlohmann_json::nlohmann_json)
target_compile_definitions(platform_tests PRIVATE
  IVZ_ARGV_RECORDER="$<TARGET_FILE:ivz-argv-recorder>")
add_dependencies(platform_tests ivz-argv-recorder)

# The pure rules of update/ and http/, with the suites the Linux build runs,
# and the cookie file on the Windows API.
ivz_add_gtest(update_rules_tests
  SOURCES update/check_rules_test.cpp update/install_command_line_test.cpp
  LIBS ivz_update_rules)
ivz_add_gtest(http_rules_tests
  SOURCES http/bridge_rules_test.cpp http/cookie_date_test.cpp http/set_cookie_parser_test.cpp
          http/cookie_bucket_test.cpp http/cookie_jar_test.cpp http/cookie_file_test.cpp
          http/windows/cookie_file_windows_test.cpp
          # the bytes a call carries beside its JSON, which the client
          # configuration's test hands in as the bridge does
          ${PROJECT_SOURCE_DIR}/shell/byte_slices.cpp
  LIBS ivz_http_rules)

# Real installers started as the update road starts them, under Wine: the
# installers (installers/installers.cmake) restart the installed probe, whose
# record the suite reads. Passive mode shows a progress window, which Wine
# draws only on an X server, hence the display label.
include(windows/installers/installers.cmake)
ivz_add_gtest(installer_tests LABEL display
  SOURCES windows/installer_test.cpp windows/installer_test_support.cpp
  LIBS ivz_update_rules ivz_platform nlohmann_json::nlohmann_json)
target_compile_definitions(installer_tests PRIVATE
  IVZ_TEST_NSIS_INSTALLER="${IVZ_TEST_NSIS_INSTALLER}"
  IVZ_TEST_MSI_INSTALLER="${IVZ_TEST_MSI_INSTALLER}"
  IVZ_OLD_PROBE="$<TARGET_FILE:ivz-installed-probe-${IVZ_PROBE_OLD_VERSION}>"
  IVZ_PROBE_OLD_VERSION="${IVZ_PROBE_OLD_VERSION}"
  IVZ_PROBE_NEW_VERSION="${IVZ_PROBE_NEW_VERSION}")
add_dependencies(installer_tests ivz-test-installers ivz-installed-probe-${IVZ_PROBE_OLD_VERSION})

# The HTTP bridge's Windows proxy settings: their rules, and the registry
# read under Wine (values written to HKEY_CURRENT_USER, read back, removed).
ivz_add_gtest(http_windows_tests
  SOURCES http/internet_settings_test.cpp
          http/windows/internet_settings_registry_windows_test.cpp
  LIBS ivz_http)

# host/: the access check and the grant table, the configuration, and the
# app scheme over a small packed table (stored Brotli blocks: the Windows
# build has the decoder only).
ivz_add_gtest(host_tests
  SOURCES host/app_config_test.cpp host/access_check_test.cpp host/app_scheme_test.cpp
          host/content_type_test.cpp host/percent_decode_test.cpp host/brotli_stream_stored.cpp
  LIBS ivz_host)

# update/: minisign verification with keys and signatures made by the build
# machine's minisign, release kinds, ZIP unpacking and installer files.
set(minisign_fixtures ${CMAKE_CURRENT_BINARY_DIR}/minisign-fixtures)
set(minisign_script ${PROJECT_SOURCE_DIR}/tests/update/make-minisign-fixtures)
add_custom_command(
  OUTPUT ${minisign_fixtures}/a.pub
  COMMAND ${minisign_script} ${minisign_fixtures}
  DEPENDS ${minisign_script}
  COMMENT "Signing the minisign suite's releases with the build machine's minisign"
  VERBATIM)
add_custom_target(minisign_fixtures DEPENDS ${minisign_fixtures}/a.pub)
ivz_add_gtest(update_install_tests
  SOURCES update/install_test_util.cpp update/install_test_util_windows.cpp update/minisign_test.cpp
          update/minisign_signer_windows.cpp update/install_files_test.cpp
  LIBS ivz_update PkgConfig::SODIUM PkgConfig::LIBZIP)
target_compile_definitions(update_install_tests PRIVATE
  IVZ_MINISIGN_FIXTURES="${minisign_fixtures}")
add_dependencies(update_install_tests minisign_fixtures)

# The HTTP client on Schannel, against the loopback HTTPS servers of the
# build machine (tests/windows/loopback).
add_library(ivz_loopback_servers STATIC
  ${PROJECT_SOURCE_DIR}/tests/windows/loopback/loopback_servers.cpp
  ${PROJECT_SOURCE_DIR}/tests/windows/loopback/suite_ca_loopback.cpp)
target_link_libraries(ivz_loopback_servers PUBLIC ivz_net_test_hooks ivz_platform)
ivz_add_gtest(net_http_client_tests LOOPBACK
  SOURCES windows/net/http_client_windows_test.cpp
  LIBS ivz_loopback_servers)

# The `http` service's commands through the command bridge, against the same
# loopback servers.
ivz_add_gtest(http_bridge_tests LOOPBACK
  SOURCES windows/http/bridge_commands_windows_test.cpp
  LIBS ivz_http ivz_shell ivz_loopback_servers)

# The whole update road under Wine: check, download, verification and the
# real installers, from a program of its own that exits as the client does.
include(windows/road/road.cmake)

# Both install the probe into the one per-user folder and registry key of the
# Wine profile: never at the same time, even under `ctest -j`.
set_tests_properties(windows.installer_tests windows.update_road_tests
  PROPERTIES RESOURCE_LOCK wine_probe_installation)
