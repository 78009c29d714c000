# The Windows program strovane.exe: the platform layer on the system's own
# window and storage services, the resource script compiled by windres into
# a COFF object that becomes the program's resource section, everything
# linked statically so that the program needs nothing installed beside it.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
add_link_options(-static -static-libgcc -static-libstdc++)

set(STROVANE_RES_OBJECT ${CMAKE_BINARY_DIR}/strovane_res.o)
add_custom_command(
  OUTPUT ${STROVANE_RES_OBJECT}
  COMMAND ${STROVANE_RC_COMMAND} -O coff ${STROVANE_RC} -o ${STROVANE_RES_OBJECT}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/res
  DEPENDS ${STROVANE_RES_INPUTS} ${STROVANE_ICON}
  COMMENT "Compiling resource script into the resource section")
add_custom_target(strovane_res DEPENDS ${STROVANE_RES_OBJECT})

# The window, common-control, dialog, shell and accessibility (MSAA, COM)
# services the platform layer calls; SHA-256 from the cryptography services.
# Accessibility (oleacc) and the cryptography services (bcrypt) are not
# among the libraries Windows always takes from its own folder: they are
# loaded only when first called (delay-loaded, from the functions listed in
# cmake/delay_loaded/), after the program has limited the search for
# libraries to the system's folder (platform/process library_search), so
# that one planted beside the program is never loaded.
set(STROVANE_DELAY_LOADED)
foreach(library oleacc bcrypt)
  set(delay_library ${CMAKE_BINARY_DIR}/delay_loaded/lib${library}_delayed.a)
  add_custom_command(
    OUTPUT ${delay_library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay_loaded
    COMMAND ${STROVANE_MINGW_PREFIX}-dlltool --input-def ${CMAKE_SOURCE_DIR}/cmake/delay_loaded/${library}.def
            --output-delaylib ${delay_library} --dllname ${library}.dll
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_loaded/${library}.def
    COMMENT "Making the delay-load library of ${library}.dll")
  list(APPEND STROVANE_DELAY_LOADED ${delay_library})
endforeach()
add_custom_target(strovane_delay_loaded DEPENDS ${STROVANE_DELAY_LOADED})
set(STROVANE_SYSTEM_LIBRARIES comctl32 comdlg32 gdi32 user32 kernel32 shell32 ${STROVANE_DELAY_LOADED} delayimp ole32
    oleaut32)

# Everything but the entry point, shared by the program and the tests; the
# resource section goes with it, so every test program has the templates.
# The few test programs link the objects as the program does (strovane_core).
# The system's own volume and disk calls stay out of them: the program and
# the tests that run on the system's calls link strovane_system_calls, the
# tests that stand a recording system in their place link their own.
set(STROVANE_SYSTEM_CALLS ${CMAKE_SOURCE_DIR}/src/platform/storage/win32/native_system_calls.cpp)
list(REMOVE_ITEM STROVANE_SOURCES ${STROVANE_SYSTEM_CALLS})
add_library(strovane_objects OBJECT ${STROVANE_SOURCES})
add_library(strovane_core ALIAS strovane_objects)
add_dependencies(strovane_objects strovane_res strovane_delay_loaded)
target_include_directories(strovane_objects PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/res)
# nlohmann's JSON and toml++ (board files) are headers only here, the same
# Debian packages as on Linux (where toml++ is linked as Debian's shared
# library): their folders alone are put on the cross compiler's path, none
# of the system's other headers.
set(STROVANE_JSON_HEADERS ${CMAKE_BINARY_DIR}/json_headers)
file(MAKE_DIRECTORY ${STROVANE_JSON_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${STROVANE_JSON_HEADERS}/nlohmann SYMBOLIC)
file(CREATE_LINK /usr/include/toml++ ${STROVANE_JSON_HEADERS}/toml++ SYMBOLIC)
target_include_directories(strovane_objects SYSTEM PUBLIC ${STROVANE_JSON_HEADERS})
target_link_libraries(strovane_objects PUBLIC ${STROVANE_RES_OBJECT} ${STROVANE_SYSTEM_LIBRARIES})

# A window program: it starts without a console window; the command line
# borrows the console it was started from (see platform/process).
add_library(strovane_system_calls OBJECT ${STROVANE_SYSTEM_CALLS})
target_link_libraries(strovane_system_calls PUBLIC strovane_objects)
add_executable(strovane WIN32 src/main.cpp)
target_link_libraries(strovane PRIVATE strovane_objects strovane_system_calls)
set_target_properties(strovane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# GoogleTest from the sources Debian ships, built with the same compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
