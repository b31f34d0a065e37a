# Outside libraries of the Windows build (included from Vesk2Dependencies.cmake).

# nlohmann-json is header-only: its folder alone is copied into the build tree and put on
# the include path. The host's /usr/include as a whole must never be seen by the target
# compiler (its C library headers would shadow mingw-w64's).
find_path(VESK2_NLOHMANN_JSON_ROOT nlohmann/json.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(vesk2_third_party_include ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${VESK2_NLOHMANN_JSON_ROOT}/nlohmann DESTINATION ${vesk2_third_party_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${vesk2_third_party_include})

# zlib for mingw-w64 (libz-mingw-w64-dev), linked statically.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
