# The Debian package of the tool, made by CPack's DEB generator from the
# install rules: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr gives anmelden_<version>_amd64.deb (scripts/package
# does all of it).

set(CPACK_PACKAGE_NAME anmelden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the anmelden maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register a list of customers with a web registration service")
set(CPACK_PACKAGE_DESCRIPTION
  "anmelden reads the customer list config.json from the working directory and
registers each customer, one after another, with a web registration service:
as a URL-encoded form in one HTTP POST with Basic credentials, over http or
https, directly or through an HTTP or SOCKS5 proxy. It prints the status code
of each final answer on a line of its own, and ends any failure with a report
on standard error and exit status 2.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "anmelden maintainers <maintainers@users.noreply.c-seed-ec0e8cc4.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries come from dpkg-shlibdeps; https needs a trust store.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)

# libcurl's symbols file would give the oldest libcurl4 that has the symbols
# the tool calls, but the tool is built for and tested with the libcurl that
# CMakeLists.txt requires (find_package(CURL 7.88)). dpkg-shlibdeps takes a
# library's dependency from debian/shlibs.local, where there is one, in place
# of the symbols file; CPack runs it in the staging directory, after the
# pre-build scripts, so this script puts that file there (CPack removes the
# debian directory again before it packs). The package named is the one that
# holds the libcurl the build links, as dpkg knows it: libcurl4 on Debian 12,
# libcurl4t64 (the 64-bit time_t rebuild) on Debian 13.
set(ANMELDEN_DEBIAN_LIBCURL_PACKAGE libcurl4)
get_target_property(ANMELDEN_CURL_LOCATION CURL::libcurl LOCATION)
find_program(ANMELDEN_DPKG_QUERY dpkg-query)
if(ANMELDEN_CURL_LOCATION AND ANMELDEN_DPKG_QUERY)
  file(REAL_PATH "${ANMELDEN_CURL_LOCATION}" ANMELDEN_CURL_FILE)
  execute_process(COMMAND ${ANMELDEN_DPKG_QUERY} -S "${ANMELDEN_CURL_FILE}"
    OUTPUT_VARIABLE ANMELDEN_CURL_OWNER ERROR_QUIET RESULT_VARIABLE ANMELDEN_CURL_QUERY)
  # "libcurl4t64:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"
  if(ANMELDEN_CURL_QUERY EQUAL 0 AND ANMELDEN_CURL_OWNER MATCHES "^([a-z0-9.+-]+)(:[a-z0-9-]+)?: ")
    set(ANMELDEN_DEBIAN_LIBCURL_PACKAGE ${CMAKE_MATCH_1})
  endif()
endif()
set(ANMELDEN_DEBIAN_LIBCURL "${ANMELDEN_DEBIAN_LIBCURL_PACKAGE} (>= 7.88.0)")
set(ANMELDEN_DEBIAN_SHLIBS_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/debian_shlibs_local.cmake)
file(CONFIGURE OUTPUT ${ANMELDEN_DEBIAN_SHLIBS_SCRIPT} CONTENT [[
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local" "libcurl 4 @ANMELDEN_DEBIAN_LIBCURL@\n")
]] @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${ANMELDEN_DEBIAN_SHLIBS_SCRIPT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
