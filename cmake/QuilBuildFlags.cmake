# Debian's hardening flags (dpkg-buildflags with hardening=+all: fortified functions, stack
# protector, format checks, read-only relocations, immediate binding) for every optimised build, so
# that the programs the tests run, scripts/run.sh starts and scripts/package.sh packages are the
# same. Unoptimised builds (the sanitizer build is Debug) go without them: fortify needs
# optimisation. Optimisation and debug levels stay the build type's; the reproducibility flags are
# left out, as they depend on the folder the build is configured from.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()
find_program(QUIL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(quil_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
            ${QUIL_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
quil_debian_flags(CPPFLAGS QUIL_DEB_CPPFLAGS)
quil_debian_flags(CXXFLAGS QUIL_DEB_CXXFLAGS)
quil_debian_flags(CFLAGS QUIL_DEB_CFLAGS)
quil_debian_flags(LDFLAGS QUIL_DEB_LDFLAGS)
add_compile_options(${QUIL_DEB_CPPFLAGS} "$<$<COMPILE_LANGUAGE:CXX>:${QUIL_DEB_CXXFLAGS}>"
                    "$<$<COMPILE_LANGUAGE:C>:${QUIL_DEB_CFLAGS}>")
add_link_options(${QUIL_DEB_LDFLAGS})
