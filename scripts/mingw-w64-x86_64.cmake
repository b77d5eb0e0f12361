# Cross compilation for 64-bit Windows with Debian's mingw-w64 compilers, the
# POSIX-threads variant (GoogleTest needs std::mutex).
# Packages (SDL3, GoogleTest) come from the prefixes given on the command
# line; scripts/windows.sh points pkg-config at the target's stb alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
