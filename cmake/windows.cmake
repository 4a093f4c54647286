# The Windows build (preset `windows`): base/, platform/, net/, host/, the
# shell's neutral core, update/ and http/ (all but the GTK shell and the
# Linux-only pieces), and their test programs. Everything is
# linked statically, so a test program runs under Wine without MinGW's DLLs
# beside it. Our code calls the wide-character (W) functions by name.
add_link_options(-static)
# Windows 10 API level (known folders, IdnToAscii).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/windows_third_party.cmake)

# nlohmann-json is header-only: the build machine's copy serves the target,
# seen through a folder of its own so that no other host header is found.
set(ivz_json_include ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ivz_json_include})
file(CREATE_LINK /usr/include/nlohmann ${ivz_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${ivz_json_include})

enable_testing()

include(cmake/settings.cmake)
include(cmake/app_icon.cmake)
ivz_render_app_icon()

add_subdirectory(base)
add_subdirectory(platform)
add_subdirectory(net)
add_subdirectory(host)
add_subdirectory(shell)
add_subdirectory(update)
add_subdirectory(http)
add_subdirectory(tests)
