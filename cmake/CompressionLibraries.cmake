# The libraries that unpack compressed images: zlib (gzip), liblzma (xz),
# libzstd (zstd) and libbz2 (bzip2). On Linux the system's own; for the
# Windows program static libraries, so that strovane.exe stays one file:
# zlib from Debian's mingw package, the other three built from Debian's
# source packages by scripts/windows-libraries.sh into
# STROVANE_WINDOWS_LIBRARIES (a folder with include/ and lib/).
if(WIN32)
  if(NOT STROVANE_WINDOWS_LIBRARIES)
    set(STROVANE_WINDOWS_LIBRARIES ${CMAKE_BINARY_DIR}/libraries/prefix)
  endif()
  find_library(STROVANE_ZLIB NAMES libz.a REQUIRED)
  set(STROVANE_COMPRESSION_LIBRARIES ${STROVANE_ZLIB})
  # pugixml, which reads bmap files, comes from the same script.
  foreach(library lzma zstd bz2 pugixml)
    set(archive ${STROVANE_WINDOWS_LIBRARIES}/lib/lib${library}.a)
    if(NOT EXISTS ${archive})
      message(FATAL_ERROR "${archive} is missing: run scripts/windows-libraries.sh (scripts/build-windows.sh does)")
    endif()
    list(APPEND STROVANE_COMPRESSION_LIBRARIES ${archive})
  endforeach()
  target_include_directories(strovane_objects SYSTEM PUBLIC ${STROVANE_WINDOWS_LIBRARIES}/include)
  # Linked statically: liblzma's header would otherwise declare
  # the functions as imported from a DLL.
  target_compile_definitions(strovane_objects PUBLIC LZMA_API_STATIC)
  target_link_libraries(strovane_objects PUBLIC ${STROVANE_COMPRESSION_LIBRARIES})
else()
  find_package(ZLIB REQUIRED)
  find_package(LibLZMA REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  target_link_libraries(strovane_objects PUBLIC ZLIB::ZLIB LibLZMA::LibLZMA BZip2::BZip2 PkgConfig::ZSTD)
endif()
