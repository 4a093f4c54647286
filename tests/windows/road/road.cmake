# The update road end to end under Wine (update_road_test.cpp): the releases
# it serves and the key it trusts, made at build time from the test
# installers (make-road-releases, the build machine's minisign and zip);
# ivz-update-road.exe, the client's road on the updater's code; and the suite
# that runs it beside the loopback HTTPS servers, with a display for the
# passive NSIS installer.
set(ivz_road_dir ${CMAKE_CURRENT_BINARY_DIR}/road)
set(ivz_road_releases ${ivz_road_dir}/releases)
set(ivz_road_key_header ${ivz_road_dir}/tests/windows/road/road_public_key.h)
set(ivz_road_script ${CMAKE_CURRENT_SOURCE_DIR}/windows/road/make-road-releases)
add_custom_command(
  OUTPUT ${ivz_road_key_header} ${ivz_road_releases}/latest-nsis.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ivz_road_dir}/tests/windows/road
  COMMAND ${ivz_road_script} ${ivz_road_releases} ${ivz_road_key_header}
    ${IVZ_TEST_NSIS_INSTALLER} ${IVZ_TEST_MSI_INSTALLER} ${IVZ_PROBE_NEW_VERSION}
  DEPENDS ${ivz_road_script} ${IVZ_TEST_NSIS_INSTALLER} ${IVZ_TEST_MSI_INSTALLER}
  COMMENT "Signing the road test's releases with the build machine's minisign"
  VERBATIM)
add_custom_target(ivz-road-releases DEPENDS ${ivz_road_key_header} ${ivz_road_releases}/latest-nsis.json)

add_executable(ivz-update-road
  windows/road/update_road_main.cpp windows/road/road_record.cpp ${ivz_road_key_header})
target_include_directories(ivz-update-road PRIVATE ${ivz_road_dir})
target_compile_definitions(ivz-update-road PRIVATE
  IVZ_PROBE_OLD_VERSION="${IVZ_PROBE_OLD_VERSION}")
target_link_libraries(ivz-update-road PRIVATE
  ivz_update ivz_host ivz_loopback_servers nlohmann_json::nlohmann_json)

ivz_add_gtest(update_road_tests LOOPBACK SERVE_DIR ${ivz_road_releases} LABEL display
  SOURCES windows/road/update_road_test.cpp windows/installer_test_support.cpp
  LIBS ivz_update_rules ivz_platform ivz_loopback_servers nlohmann_json::nlohmann_json)
target_compile_definitions(update_road_tests PRIVATE
  IVZ_UPDATE_ROAD="$<TARGET_FILE:ivz-update-road>"
  IVZ_ROAD_RELEASES="${ivz_road_releases}"
  IVZ_OLD_PROBE="$<TARGET_FILE:ivz-installed-probe-${IVZ_PROBE_OLD_VERSION}>"
  IVZ_PROBE_OLD_VERSION="${IVZ_PROBE_OLD_VERSION}"
  IVZ_PROBE_NEW_VERSION="${IVZ_PROBE_NEW_VERSION}")
add_dependencies(update_road_tests ivz-update-road ivz-road-releases
  ivz-installed-probe-${IVZ_PROBE_OLD_VERSION})
