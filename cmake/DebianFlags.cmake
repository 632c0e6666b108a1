# The Debian package's build: Debian's hardening flags (fortified functions, stack protector,
# read-only relocations, immediate binding), as dpkg-buildflags gives them with every hardening
# feature on. Off by default, so that the everyday build keeps its own flags. Included before
# any target is made.
option(SONAVIRE_DEBIAN_FLAGS "Build with dpkg-buildflags' hardening flags, as the Debian package is" OFF)
if(SONAVIRE_DEBIAN_FLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${debian_LDFLAGS}")
endif()
