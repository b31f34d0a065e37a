# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, so
# std::thread, std::mutex and std::async work). Programs are linked statically against the
# GCC and winpthread runtimes: they need only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESK2_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESK2_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK2_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK2_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${VESK2_MINGW_TRIPLE}-gcc-posix)

# Look for libraries and headers of the target only (zlib is the one packaged for it);
# build-time programs (python3, 7zz, rsvg-convert) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VESK2_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine through this wrapper (its own prefix inside the build folder).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run)
