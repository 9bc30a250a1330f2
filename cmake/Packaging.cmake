# What the Debian package installs, and the package itself (CPack's DEB generator):
#   cmake --build BUILD && cpack --config BUILD/CPackConfig.cmake   (scripts/package.sh)
# The version is project()'s; the changelog must have an entry for it, whose date the man
# pages carry.
include(GNUInstallDirs)

set(packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The newest changelog entry: "lumitakt (VERSION) ...", and its trailer's RFC 5322 date.
file(STRINGS ${packaging_dir}/changelog changelog_heading LIMIT_COUNT 1)
file(STRINGS ${packaging_dir}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_heading MATCHES "^lumitakt \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with a \"lumitakt (VERSION)\" entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
if(NOT changelog_trailer MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog's newest entry has no date (as date -R writes it)")
endif()
set(month_numbers Jan 01 Feb 02 Mar 03 Apr 04 May 05 Jun 06 Jul 07 Aug 08 Sep 09 Oct 10 Nov 11
                  Dec 12)
list(FIND month_numbers ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
list(GET month_numbers ${month} month)
set(LUMITAKT_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1})

# Manual pages and the changelog compressed as Debian wants them: gzip -9, no name or time
# stamp inside, so the package is the same from one build to the next.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed_docs)
function(add_compressed source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_EXECUTABLE} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_docs ${compressed_docs} ${output} PARENT_SCOPE)
endfunction()
# The slowest write a port may take, as the manual page gives it, read from the code that
# refuses a slower port; a change there configures the page again.
set(write_cost_header ${PROJECT_SOURCE_DIR}/platform/port/write_cost.h)
file(STRINGS ${write_cost_header} slowest_write REGEX "slowestWriteNanoseconds = [0-9']+;")
string(REGEX REPLACE ".*= ([0-9']+).*" "\\1" slowest_write "${slowest_write}")
string(REPLACE "'" "" slowest_write "${slowest_write}")
if(NOT slowest_write MATCHES "^[0-9]+000$")
  message(FATAL_ERROR "no whole number of microseconds for slowestWriteNanoseconds in ${write_cost_header}")
endif()
math(EXPR LUMITAKT_SLOWEST_WRITE_MICROSECONDS "${slowest_write} / 1000")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${write_cost_header})
foreach(page lumitakt lumitakt-headless)
  configure_file(${packaging_dir}/${page}.1.in ${packaging_out}/${page}.1 @ONLY)
  add_compressed(${packaging_out}/${page}.1 ${packaging_out}/${page}.1.gz)
endforeach()
add_compressed(${packaging_dir}/changelog ${packaging_out}/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(TARGETS lumitakt lumitakt-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_out}/lumitakt.1.gz ${packaging_out}/lumitakt-headless.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/lumitakt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/lumitakt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumitakt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Lumitakt maintainers <maintainers@users.noreply.c-seed-840ae06e.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What SDL loads only on a bare console (KMS/DRM), after start: Mesa's EGL, the GLES 2 library
# of the renderer used there, Mesa's drivers (LLVM with them), and libudev, through which SDL
# finds the keyboard. Recommends, not Depends: the other paths run without them (an X window
# draws in software, a Wayland desktop brings its own Mesa, the terminal and lumitakt-headless
# need no GL), and a console without them gets the text screen and the packages to install.
# apt installs Recommends by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl1, libgles2, libgl1-mesa-dri, libudev1")
# A cross build packages for its target: the architecture named by the target's multiarch
# triplet, and dpkg-shlibdeps (which cpack runs) told to read that architecture's libraries
# and use its objdump, where it would otherwise look up the build machine's.
if(CMAKE_CROSSCOMPILING)
  find_program(DPKG_ARCHITECTURE_EXECUTABLE dpkg-architecture REQUIRED)
  execute_process(COMMAND ${DPKG_ARCHITECTURE_EXECUTABLE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_PROJECT_CONFIG_FILE ${packaging_out}/cpack-host-architecture.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
       "set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})\n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software stroboscope on the parallel port")
# The summary is the synopsis line; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumitakt flashes an LED wired to data line D0 of a parallel port from busy
loops calibrated against the clock, at 2.0 to 500.0 Hz and a duty cycle of
5 to 100 %, set from the keyboard and shown full screen (SDL2) or in a
terminal, in Hungarian.
.
It takes the parallel port at 0x378, else the first one the parport driver
registered (PCI and PCIe cards); LUMITAKT_PORT can name one. Without a port
it runs on an emulated one. lumitakt-headless runs the same program on an
in-memory screen, for tests, documentation and measurement.")
include(CPack)
