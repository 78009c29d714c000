# The Linux program: the platform layer on Qt, the compiled resources linked
# in as a binary blob that the resource reader parses.
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_package(nlohmann_json 3 REQUIRED)
find_package(pugixml REQUIRED)
pkg_check_modules(EXT2FS REQUIRED IMPORTED_TARGET ext2fs com_err)
pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)

set(STROVANE_RES ${CMAKE_BINARY_DIR}/strovane.res)
add_custom_command(
  OUTPUT ${STROVANE_RES}
  COMMAND ${STROVANE_RC_COMMAND} -O res ${STROVANE_RC} -o ${STROVANE_RES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/res
  DEPENDS ${STROVANE_RES_INPUTS} ${STROVANE_ICON}
  COMMENT "Compiling resource script")
add_custom_target(strovane_res DEPENDS ${STROVANE_RES})
configure_file(${CMAKE_SOURCE_DIR}/src/platform/resources/linux/program_res.S.in
               ${CMAKE_BINARY_DIR}/program_res.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/program_res.S PROPERTIES OBJECT_DEPENDS ${STROVANE_RES})

# Everything but the entry point, compiled once for the program and the
# tests. How a run opens its card stays out of them: the program links the
# system's own opening, the test programs one of their own.
set(STROVANE_CARD_OPEN ${CMAKE_SOURCE_DIR}/src/platform/storage/linux/card_open.cpp)
list(REMOVE_ITEM STROVANE_SOURCES ${STROVANE_CARD_OPEN})
add_library(strovane_objects OBJECT ${STROVANE_SOURCES} ${CMAKE_BINARY_DIR}/program_res.S)
add_dependencies(strovane_objects strovane_res)
target_include_directories(strovane_objects PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/res)
# The system's disk service (UDisks2) is reached over D-Bus with sd-bus,
# from the storage services' Linux side only.
target_link_libraries(strovane_objects PUBLIC Qt6::Widgets PkgConfig::LIBSYSTEMD)
# The card station: SHA-256 from libcrypto, device events from libudev's
# monitor, the per-card record written with nlohmann's JSON.
target_link_libraries(strovane_objects PUBLIC OpenSSL::Crypto PkgConfig::LIBUDEV nlohmann_json::nlohmann_json)
# Maps of root file-system images: bmap files read with pugixml, the block
# bitmaps of ext2/3/4 images with libext2fs.
target_link_libraries(strovane_objects PUBLIC pugixml::pugixml PkgConfig::EXT2FS)
# Board files: TOML read with toml++ (Debian's shared library).
target_link_libraries(strovane_objects PUBLIC PkgConfig::TOMLPLUSPLUS)

# The program carries the objects itself, so that it is one file to install.
add_executable(strovane src/main.cpp ${STROVANE_CARD_OPEN})
target_link_libraries(strovane PRIVATE strovane_objects)
# The tests link the same objects as one shared library (Qt's code is
# position-independent already): each of the many test programs then links
# in a moment instead of copying every object and its debugging information
# again. The library stays in the build tree; nothing installs it.
add_library(strovane_core SHARED)
target_link_libraries(strovane_core PUBLIC strovane_objects)
set_target_properties(strovane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
