# Cross build for 64-bit Windows with Debian's mingw-w64 compiler; the programs it builds run under
# Wine, which ctest uses as the emulator.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ELTA_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix thread model gives std::thread and std::mutex; win32 is the fallback.
find_program(CMAKE_C_COMPILER NAMES ${ELTA_MINGW_TRIPLET}-gcc-posix ${ELTA_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ELTA_MINGW_TRIPLET}-g++-posix ${ELTA_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ELTA_MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${ELTA_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ELTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) are linked in, so the DLL and the programs
# need no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# UTF-8 resource scripts.
set(CMAKE_RC_FLAGS_INIT "-c 65001")

# Boost is used header-only, so the build machine's headers serve. Only the boost folder is exposed:
# the machine's /usr/include holds the other C library, which must never be seen by this compiler.
if(NOT DEFINED Boost_INCLUDE_DIR AND EXISTS /usr/include/boost/version.hpp)
  set(ELTA_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
  if(NOT EXISTS "${ELTA_HOST_HEADERS}/boost")
    file(MAKE_DIRECTORY "${ELTA_HOST_HEADERS}")
    file(CREATE_LINK /usr/include/boost "${ELTA_HOST_HEADERS}/boost" SYMBOLIC)
  endif()
  set(Boost_INCLUDE_DIR "${ELTA_HOST_HEADERS}" CACHE PATH "Boost headers for the cross build")
endif()
set(Boost_NO_BOOST_CMAKE ON)

# Debian ships GoogleTest for Windows only as source; the tests build it with this compiler.
set(ELTA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the cross build")

# Wine runs the test programs. Each run gets WINEPREFIX from the caller (scripts/test-windows.sh).
find_program(ELTA_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(ELTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ELTA_WINE}")
endif()
