# The tool's executable for Windows: a GUI program (no console) with wWinMain, its own
# resources (icon group 101, the version, the manifest), the payload and, with SKIN, the
# skin package as resources, linked statically so that it needs only Windows' own DLLs.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(vesk2_windows_src ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(vesk2_windows_gen ${CMAKE_CURRENT_BINARY_DIR}/windows)

# The icon: the hicolor PNGs of resources/icon in one .ico, PNG-compressed entries.
set(vesk2_icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND vesk2_icon_pngs
    ${CMAKE_SOURCE_DIR}/resources/icon/hicolor/${size}x${size}/apps/vesk2-translate.png)
endforeach()
add_custom_command(OUTPUT ${vesk2_windows_gen}/vesk2.ico
  COMMAND ${Python3_EXECUTABLE} ${vesk2_windows_src}/make_icon.py
          --output ${vesk2_windows_gen}/vesk2.ico ${vesk2_icon_pngs}
  DEPENDS ${vesk2_windows_src}/make_icon.py ${vesk2_icon_pngs}
  COMMENT "Making the application icon"
  VERBATIM)
add_custom_target(vesk2_windows_icon DEPENDS ${vesk2_windows_gen}/vesk2.ico)

# The version (from project()) and the manifest's assembly version.
configure_file(${vesk2_windows_src}/vesk2-version.h.in ${vesk2_windows_gen}/vesk2-version.h @ONLY)
configure_file(${vesk2_windows_src}/vesk2.manifest.in ${vesk2_windows_gen}/vesk2.manifest @ONLY)

add_library(vesk2_program_resources OBJECT ${vesk2_windows_src}/vesk2.rc)
# windres finds the included header and the files the script names on its include path.
target_include_directories(vesk2_program_resources PRIVATE ${vesk2_windows_gen})
set_source_files_properties(${vesk2_windows_src}/vesk2.rc PROPERTIES OBJECT_DEPENDS
  "${vesk2_windows_gen}/vesk2.ico;${vesk2_windows_gen}/vesk2.manifest;${vesk2_windows_gen}/vesk2-version.h")
add_dependencies(vesk2_program_resources vesk2_windows_icon)

function(vesk2_add_program name)
  cmake_parse_arguments(ARG "SKIN;TEST_HOOKS" "" "" ${ARGN})
  add_executable(${name} WIN32 src/mainWin32.cpp src/EntryWin32.cpp
    $<TARGET_OBJECTS:vesk2_program_resources>)
  add_dependencies(${name} vesk2_program_resources)
  target_link_libraries(${name} PRIVATE vesk2::app vesk2::ui vesk2::host_win32
    vesk2::desktop_win32 vesk2::platform vesk2::telemetry vesk2::remote vesk2::game
    vesk2::payload ole32 shell32)
  # wWinMain, the wide entry point. A build id, which the linker also writes as the
  # CodeView (RSDS) record of the image, so that crash reports name the debug file that
  # symbolicates the program's own frames.
  target_link_options(${name} PRIVATE -municode -Wl,--build-id)
  if(ARG_SKIN)
    target_link_libraries(${name} PRIVATE vesk2::skin_data)
  endif()
  if(ARG_TEST_HOOKS)
    target_compile_definitions(${name} PRIVATE VESK2_TEST_HOOKS=1)
  endif()
  vesk2_target_defaults(${name})
endfunction()

# The release copy of the shipped program: build-windows/release/vesk2-translate.exe, with
# the debug information stripped. The program in bin/ stays whole: it is the release's
# debug file (the same build id and CodeView record), to be uploaded to the crash service so
# that crash reports symbolicate (README, "What the tool sends").
function(vesk2_add_release_copy name)
  set(release_dir ${CMAKE_BINARY_DIR}/release)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${release_dir}/$<TARGET_FILE_NAME:${name}>
            $<TARGET_FILE:${name}>
    COMMENT "Stripping the release copy of ${name}"
    VERBATIM)
endfunction()
