# The code page 852 font: generated at build time from GNU Unifont with iconv's CP852 mapping.
# Sets CP852_FONT_SOURCE to the generated table for the core library.
set(LUMITAKT_UNIFONT_HEX /usr/share/unifont/unifont.hex)
if(NOT EXISTS ${LUMITAKT_UNIFONT_HEX})
  message(FATAL_ERROR "GNU Unifont is missing (${LUMITAKT_UNIFONT_HEX}); the code page 852 font "
                      "is built from it. Install the Debian package unifont: apt-get install unifont")
endif()

# A host program of its own, so the font never waits on (or links) the code that uses it. A
# cross build cannot run what it builds, so it takes a generator built for the build machine.
set(LUMITAKT_HOST_FONT_GENERATOR "" CACHE FILEPATH
    "make_cp852_font built for the build machine (cross builds)")
if(LUMITAKT_HOST_FONT_GENERATOR)
  add_executable(make_cp852_font IMPORTED)
  set_target_properties(make_cp852_font PROPERTIES IMPORTED_LOCATION ${LUMITAKT_HOST_FONT_GENERATOR})
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "A cross build runs the font generator on the build machine: build "
                      "tools/font_generator for it and pass -DLUMITAKT_HOST_FONT_GENERATOR=PATH "
                      "(scripts/build-aarch64.sh does both)")
else()
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tools/font_generator)
endif()

set(CP852_FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/cp852_font.cpp)
add_custom_command(
  OUTPUT ${CP852_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND make_cp852_font ${LUMITAKT_UNIFONT_HEX} ${CP852_FONT_SOURCE}
  DEPENDS $<TARGET_FILE:make_cp852_font> ${LUMITAKT_UNIFONT_HEX}
  COMMENT "Generating the code page 852 font from GNU Unifont"
  VERBATIM)
