# The installers of the update road's tests, made at build time: two versions
# of the installed probe (the program an installer puts in place of the
# client), an NSIS installer (makensis) and an MSI package (wixl) of the new
# one. A road test finds them through the variables below.
find_program(IVZ_MAKENSIS makensis REQUIRED)
find_program(IVZ_WIXL wixl REQUIRED)

set(IVZ_PROBE_OLD_VERSION 1.0.0)
set(IVZ_PROBE_NEW_VERSION 1.1.0)
foreach(version ${IVZ_PROBE_OLD_VERSION} ${IVZ_PROBE_NEW_VERSION})
  add_executable(ivz-installed-probe-${version} windows/installed_probe.cpp)
  target_compile_definitions(ivz-installed-probe-${version} PRIVATE
    IVZ_PROBE_VERSION="${version}")
  target_link_libraries(ivz-installed-probe-${version} PRIVATE
    ivz_platform nlohmann_json::nlohmann_json)
  target_link_options(ivz-installed-probe-${version} PRIVATE -municode)
endforeach()

set(ivz_installers_dir ${CMAKE_BINARY_DIR}/test-installers)
set(ivz_installers_source ${CMAKE_CURRENT_SOURCE_DIR}/windows/installers)
set(ivz_new_probe ivz-installed-probe-${IVZ_PROBE_NEW_VERSION})
set(IVZ_TEST_NSIS_INSTALLER ${ivz_installers_dir}/ivz-test-installer-${IVZ_PROBE_NEW_VERSION}.exe)
set(IVZ_TEST_MSI_INSTALLER ${ivz_installers_dir}/ivz-test-installer-${IVZ_PROBE_NEW_VERSION}.msi)

add_custom_command(OUTPUT ${IVZ_TEST_NSIS_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ivz_installers_dir}
  COMMAND ${IVZ_MAKENSIS} -V2 -WX
    -DPROBE=$<TARGET_FILE:${ivz_new_probe}> -DOUTFILE=${IVZ_TEST_NSIS_INSTALLER}
    -DVERSION=${IVZ_PROBE_NEW_VERSION} ${ivz_installers_source}/probe_installer.nsi
  DEPENDS ${ivz_installers_source}/probe_installer.nsi ${ivz_new_probe}
  COMMENT "NSIS installer of the installed probe ${IVZ_PROBE_NEW_VERSION}"
  VERBATIM)

# wixl finds a source file only by a path relative to the descriptor, so
# both go into one folder first.
set(ivz_msi_stage ${ivz_installers_dir}/msi-source)
file(MAKE_DIRECTORY ${ivz_msi_stage})
add_custom_command(OUTPUT ${IVZ_TEST_MSI_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -E copy ${ivz_installers_source}/probe_installer.wxs
    $<TARGET_FILE:${ivz_new_probe}> ${ivz_msi_stage}
  COMMAND ${IVZ_WIXL} -a x64 -D Probe=$<TARGET_FILE_NAME:${ivz_new_probe}>
    -D Version=${IVZ_PROBE_NEW_VERSION} -o ${IVZ_TEST_MSI_INSTALLER} probe_installer.wxs
  WORKING_DIRECTORY ${ivz_msi_stage}
  DEPENDS ${ivz_installers_source}/probe_installer.wxs ${ivz_new_probe}
  COMMENT "MSI package of the installed probe ${IVZ_PROBE_NEW_VERSION}"
  VERBATIM)

add_custom_target(ivz-test-installers ALL
  DEPENDS ${IVZ_TEST_NSIS_INSTALLER} ${IVZ_TEST_MSI_INSTALLER})
