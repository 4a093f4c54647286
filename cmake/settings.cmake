# Settings compiled into the client. The production values are the defaults;
# the test flavour points every peer at loopback and trusts a test CA made at
# configure time, so any harness can stand up the peers the client expects.
set(IVZ_PRODUCTION_API_BASE "https://api.erp.varnholt.be")
# The Debian package's name: what cpack calls the package, and the only
# package the privileged step of an update installs.
set(IVZ_PACKAGE_NAME dod-ivoreze)
# The Debian architecture of the package (its file name and control field).
set(IVZ_PACKAGE_ARCHITECTURE amd64)
if(IVZ_TEST_FLAVOUR)
  set(IVZ_UPDATE_ENDPOINT "https://localhost:47801/latest.json")
  set(IVZ_PREPROD_API_BASE "https://localhost:47802")
  set(IVZ_TEST_PKI_DIR "${PROJECT_BINARY_DIR}/test-pki")
  if(NOT EXISTS "${IVZ_TEST_PKI_DIR}/updater.pub")
    execute_process(
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-test-pki" "${IVZ_TEST_PKI_DIR}"
      RESULT_VARIABLE pki_status)
    if(NOT pki_status EQUAL 0)
      message(FATAL_ERROR "could not make the test PKI in ${IVZ_TEST_PKI_DIR}")
    endif()
  endif()
  set(IVZ_UPDATER_PUBKEY_FILE "${IVZ_TEST_PKI_DIR}/updater.pub")
else()
  set(IVZ_UPDATE_ENDPOINT "https://updates.preprod.erp.varnholt.be/latest.json")
  set(IVZ_PREPROD_API_BASE "https://api.preprod.erp.varnholt.be")
  set(IVZ_UPDATER_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/host/updater.pub")
endif()
if(WIN32)
  # Windows releases are installers started by the user: no privilege tool
  # and no privileged package step, so a Debian package release is refused.
  set(IVZ_PRIVILEGE_TOOL "")
  set(IVZ_PACKAGE_INSTALLER "")
elseif(IVZ_TEST_FLAVOUR)
  # The tests run as root: the flavour's privilege tool records the command
  # it is given and runs it as it is, where production asks the user.
  set(IVZ_PRIVILEGE_TOOL "${PROJECT_BINARY_DIR}/ivz-privilege-tool")
  set(IVZ_PRIVILEGE_TOOL_LOG "${PROJECT_BINARY_DIR}/privilege-tool.log")
  # The privileged package step of this build tree, working in the tree.
  set(IVZ_PACKAGE_INSTALLER "${PROJECT_BINARY_DIR}/ivz-install-package")
  set(IVZ_PACKAGE_STAGING_DIR "${PROJECT_BINARY_DIR}/package-staging")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/test-privilege-tool.in" "${IVZ_PRIVILEGE_TOOL}"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
else()
  # Runs the package manager after the desktop's own authentication dialog.
  # Debian ships it in a package of its own, which the client's package
  # depends on: without it a package update has nothing to run.
  set(IVZ_PRIVILEGE_TOOL "/usr/bin/pkexec")
  set(IVZ_PRIVILEGE_TOOL_PACKAGE "pkexec")
  # The privileged package step the package installs (with its polkit
  # action), and the root-owned place where it checks and keeps the copy.
  set(IVZ_PACKAGE_INSTALLER "/usr/libexec/dod-ivoreze/ivz-install-package")
  set(IVZ_PACKAGE_STAGING_DIR "/var/cache/dod-ivoreze")
endif()

# Where the web process loads the host's module that carries bytes through
# shared memory (shell/gtk/web_process/). Sanitizer and fuzz builds have none:
# a module built with the sanitizers cannot load into WebKit's own process,
# and without it the page's calls take the ipc: road for bytes too.
if(IVZ_SANITIZE OR IVZ_FUZZ OR WIN32)
  set(IVZ_WEB_PROCESS_MODULE_DIR "")
elseif(IVZ_TEST_FLAVOUR)
  set(IVZ_WEB_PROCESS_MODULE_DIR "${PROJECT_BINARY_DIR}/web-process")
else()
  set(IVZ_WEB_PROCESS_MODULE_DIR "/usr/lib/${IVZ_PACKAGE_NAME}/web-process")
endif()

# The setting holds the whole two-line public key file in Base64.
execute_process(
  COMMAND base64 -w0 "${IVZ_UPDATER_PUBKEY_FILE}"
  OUTPUT_VARIABLE IVZ_UPDATER_PUBKEY
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${IVZ_UPDATER_PUBKEY_FILE}")

# Each build tree builds and packs its own copy of the page.
set(IVZ_PAGE_DIST "${PROJECT_BINARY_DIR}/page-dist")
set(IVZ_PAGE_STAMP "${PROJECT_BINARY_DIR}/page-dist.stamp")
