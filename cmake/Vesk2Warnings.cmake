# vesk2_target_defaults(<target>): warnings (as errors when VESK2_WERROR is on) and the
# sanitizer flags, applied to every target of the project, tests included.
add_library(vesk2_build_flags INTERFACE)
target_compile_options(vesk2_build_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>
  $<$<AND:$<BOOL:${VESK2_WERROR}>,$<COMPILE_LANGUAGE:CXX,C>>:-Werror>)
if(VESK2_SANITIZE)
  target_compile_options(vesk2_build_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX,C>:-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined>)
  target_link_options(vesk2_build_flags INTERFACE -fsanitize=address,undefined)
endif()

function(vesk2_target_defaults target)
  target_link_libraries(${target} PRIVATE vesk2_build_flags)
endfunction()
