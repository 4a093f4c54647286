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
