# The code page 852 font: generated at build time from GNU Unifont with iconv's CP852 mapping.
# Sets CP852_FONT_SOURCE to the generated table for the core library.
set(LUMITAKT_UNIFONT_HEX /usr/share/unifont/unifont.hex)
if(NOT EXISTS ${LUMITAKT_UNIFONT_HEX})
  message(FATAL_ERROR "GNU Unifont is missing (${LUMITAKT_UNIFONT_HEX}); the code page 852 font "
                      "is built from it. Install the Debian package unifont: apt-get install unifont")
endif()

# A host program of its own, so the font never waits on (or links) the code that uses it.
add_executable(make_cp852_font ${CMAKE_CURRENT_SOURCE_DIR}/tools/font_generator/make_cp852_font.cpp)
target_include_directories(make_cp852_font PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

set(CP852_FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/cp852_font.cpp)
add_custom_command(
  OUTPUT ${CP852_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND make_cp852_font ${LUMITAKT_UNIFONT_HEX} ${CP852_FONT_SOURCE}
  DEPENDS make_cp852_font ${LUMITAKT_UNIFONT_HEX}
  COMMENT "Generating the code page 852 font from GNU Unifont"
  VERBATIM)
