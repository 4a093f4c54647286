# Cross-compiles for Windows x86-64 with MinGW-w64 (the POSIX-threads
# flavour, which has std::thread). Programs are run under Wine, through
# scripts/wine-run, when CTest runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ivz_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ivz_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ivz_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${ivz_mingw}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ivz_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
