# vesk2_target_defaults(<target>): warnings (as errors when VESK2_WERROR is on), the
# debug information's level and the sanitizer flags, applied to every target of the
# project, tests included.
add_library(vesk2_build_flags INTERFACE)
target_compile_options(vesk2_build_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>
  $<$<AND:$<BOOL:${VESK2_WERROR}>,$<COMPILE_LANGUAGE:CXX,C>>:-Werror>)
# Debug information as line tables only (-g1): stack traces keep their functions, files and
# lines, and builds take a sixth less time; CI builds this way (./test, .ci/run).
if(VESK2_LINE_TABLES_ONLY)
  target_compile_options(vesk2_build_flags INTERFACE
    $<$<AND:$<CONFIG:Debug,RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX,C>>:-g1>)
endif()
if(VESK2_SANITIZE)
  target_compile_options(vesk2_build_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX,C>:-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined>)
  target_link_options(vesk2_build_flags INTERFACE -fsanitize=address,undefined)
endif()

function(vesk2_target_defaults target)
  target_link_libraries(${target} PRIVATE vesk2_build_flags)
endfunction()
