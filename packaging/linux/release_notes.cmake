# The release notes are written per release, so they name the version
# themselves; their newest entry must be the version the build makes, or the
# package would describe another release. Fails the configure step.
function(ivz_check_release_notes version)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(STRINGS ${dir}/changelog first_entry LIMIT_COUNT 1)
  string(REGEX MATCH "^dod-ivoreze \\(([^)]+)\\)" _ "${first_entry}")
  set(changelog_version "${CMAKE_MATCH_1}")
  file(READ ${dir}/be.varnholt.erp.preprod.metainfo.xml metainfo)
  string(REGEX MATCH "<release version=\"([^\"]+)\"" _ "${metainfo}")
  set(metainfo_version "${CMAKE_MATCH_1}")
  foreach(pair "changelog;${changelog_version}" "be.varnholt.erp.preprod.metainfo.xml;${metainfo_version}")
    list(GET pair 0 file)
    list(GET pair 1 found)
    if(NOT found STREQUAL version)
      message(FATAL_ERROR "packaging/linux/${file}: the newest release is '${found}', "
        "the build's version (project() in CMakeLists.txt) is '${version}': add its entry")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${dir}/changelog ${dir}/be.varnholt.erp.preprod.metainfo.xml)
endfunction()
