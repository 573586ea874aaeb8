# Debian's compiler and linker flags for the package build, read from dpkg-buildflags as a Debian
# package's own build would take them: hardening (fortified libc calls, stack protector, position
# independent code, read-only relocations bound at start) and the source folder mapped out of file
# names. Included before project(), so the flags become the first CMAKE_<LANG>_FLAGS of a new
# build folder; later builds keep what the cache holds. The sanitizer builds never include this.
#
# Besides the source folder (which dpkg-buildflags maps to "."), the build folder is mapped to a fixed
# name: moc and rcc output and generated headers are compiled there, and their paths would otherwise
# land in the debug information and the build ID, so two builds in different folders would differ.

find_program(OSTREL_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(NOT OSTREL_DPKG_BUILDFLAGS_PROGRAM)
  message(FATAL_ERROR "OSTREL_DPKG_BUILDFLAGS needs dpkg-buildflags (Debian package dpkg-dev)")
endif()

# Every hardening feature Debian knows, on top of whatever the caller asks for in the environment.
set(OSTREL_DEB_BUILD_MAINT_OPTIONS "hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}")

function(ostrel_dpkg_buildflag name out)
  # dpkg-buildflags derives the mapped source folder from its working directory.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${OSTREL_DEB_BUILD_MAINT_OPTIONS}"
            ${OSTREL_DPKG_BUILDFLAGS_PROGRAM} --get ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed (${result})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

ostrel_dpkg_buildflag(CPPFLAGS OSTREL_DPKG_CPPFLAGS)
ostrel_dpkg_buildflag(CFLAGS OSTREL_DPKG_CFLAGS)
ostrel_dpkg_buildflag(CXXFLAGS OSTREL_DPKG_CXXFLAGS)
ostrel_dpkg_buildflag(LDFLAGS OSTREL_DPKG_LDFLAGS)

# Stack clash and control-flow protection: Debian's hardening=+all gives them from dpkg 1.22 on, for
# the architectures below; an older dpkg (Debian 12 has 1.21) does not, so they are added here the
# same way, which hardening-check then finds in every program.
execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH OUTPUT_VARIABLE OSTREL_DEB_HOST_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(OSTREL_ARCH_HARDENING_amd64 -fstack-clash-protection -fcf-protection)
set(OSTREL_ARCH_HARDENING_i386 -fstack-clash-protection -fcf-protection)
set(OSTREL_ARCH_HARDENING_arm64 -fstack-clash-protection -mbranch-protection=standard)
foreach(flag IN LISTS OSTREL_ARCH_HARDENING_${OSTREL_DEB_HOST_ARCH})
  foreach(variable OSTREL_DPKG_CFLAGS OSTREL_DPKG_CXXFLAGS)
    if(NOT " ${${variable}} " MATCHES " ${flag} ")
      string(APPEND ${variable} " ${flag}")
    endif()
  endforeach()
endforeach()

# CMake has no CPPFLAGS of its own: the preprocessor flags go with each compiler's flags, as
# debhelper passes them. The build folder's map comes last, so it wins over the source folder's map
# for a build folder inside the source tree.
set(OSTREL_BUILD_DIR_MAP "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
set(CMAKE_C_FLAGS_INIT "${OSTREL_DPKG_CPPFLAGS} ${OSTREL_DPKG_CFLAGS} ${OSTREL_BUILD_DIR_MAP}")
set(CMAKE_CXX_FLAGS_INIT "${OSTREL_DPKG_CPPFLAGS} ${OSTREL_DPKG_CXXFLAGS} ${OSTREL_BUILD_DIR_MAP}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${OSTREL_DPKG_LDFLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${OSTREL_DPKG_LDFLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${OSTREL_DPKG_LDFLAGS}")
message(STATUS "Debian build flags: CXXFLAGS ${CMAKE_CXX_FLAGS_INIT}; LDFLAGS ${CMAKE_EXE_LINKER_FLAGS_INIT}")
