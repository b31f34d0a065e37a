# The fuzz configuration: with VESK2_FUZZ on, every library is built with libFuzzer's
# coverage hooks and with AddressSanitizer and UndefinedBehaviorSanitizer, and fuzz/ adds one
# libFuzzer program per reader of outside input. It needs clang (clang-14 on Debian, with
# libclang-rt-14-dev). Without it, fuzz/ only adds the tests that replay the committed
# inputs through the same entry points in the regular build.
option(VESK2_FUZZ "Build the libFuzzer programs (clang only; tests and benchmarks off)" OFF)

if(VESK2_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESK2_FUZZ needs clang, e.g. -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Plain variables shadow the options for this configuration only.
  set(VESK2_BUILD_TESTS OFF)
  set(VESK2_BUILD_BENCH OFF)
  # Applied through the global flags so every library, generated sources included, carries
  # the coverage hooks; the fuzz programs link the fuzzer runtime themselves.
  string(APPEND CMAKE_C_FLAGS
    " -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_CXX_FLAGS
    " -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -fsanitize=address,undefined")
endif()
