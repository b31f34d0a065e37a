# Every outside library the project links, looked up once for the whole tree. Imported
# targets made here are seen by every folder below the top level.
find_package(Threads REQUIRED)
if(WIN32)
  # The Windows build links Windows' own interfaces, zlib (the one library Debian packages
  # for mingw-w64) and header-only libraries.
  include(Vesk2WindowsDependencies)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.2 REQUIRED)
# YAML: the Linux game managers' settings files (game discovery).
find_package(yaml-cpp 0.6 REQUIRED)
# libarchive and liblzma judge the payload reader in tests, fuzz programs and benchmarks
# (translation/oracle, fuzz/lzma2_chunks); no program of the product links them.
find_package(LibArchive REQUIRED)
find_package(LibLZMA REQUIRED)
# zlib: the fuzz programs of the Windows build's readers over zlib, built here from their
# portable sources (the Linux tool itself reads gzip and zip through libcurl and libzip).
find_package(ZLIB REQUIRED)

# GTK 3: the GTK window host, the desktop services and the executables, nothing else.
pkg_check_modules(VESK2_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
# GLib alone: the URL host of a link (ui) and the entry's signal sources (app).
pkg_check_modules(VESK2_GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
# GIO: its headers only; platform loads the library when a download first asks for the
# desktop's proxy settings (platform/src/linux/DesktopProxy.cpp).
pkg_check_modules(VESK2_GIO REQUIRED gio-2.0)
# The kit's readers (layout XML, the skin zip) and its one drawing backend.
pkg_check_modules(VESK2_PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
pkg_check_modules(VESK2_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(VESK2_CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo pangocairo)
# librsvg: its headers only; the cairo backend loads the library when it starts
# (kit/backends/cairo/CairoGraphics.cpp), off the start-up's critical path.
pkg_check_modules(VESK2_RSVG REQUIRED librsvg-2.0)
set_property(TARGET PkgConfig::VESK2_CAIRO APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES ${VESK2_RSVG_INCLUDE_DIRS})
set_property(TARGET PkgConfig::VESK2_CAIRO APPEND PROPERTY
  INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})
