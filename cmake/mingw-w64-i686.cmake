# Cross-compiles 32-bit Windows console programs with Debian's mingw-w64. The host needs no
# threads (win32 model); GoogleTest needs std::mutex, which only the posix model has in GCC 12.
set(ECHO_MINGW_THREADS win32 CACHE STRING "mingw-w64 thread model: win32 or posix")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${ECHO_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${ECHO_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# SSE2, so that strings are scanned sixteen bytes at a time as on x86-64: every Windows that a
# browser still supports needs it (Windows 8 and later, and Windows 7 since its 2018 updates),
# and Chrome and Edge need SSE3. Floating point stays on the x87 unit (GCC's default for
# 32-bit code, -mfpmath=387), so that numbers come out as before.
set(CMAKE_C_FLAGS_INIT -msse2)
set(CMAKE_CXX_FLAGS_INIT -msse2)
