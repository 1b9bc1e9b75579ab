# The libcurl the probes link: a static one that scripts/build-curl.sh builds
# from Debian's curl source, cut down to HTTP and HTTPS on GnuTLS with nghttp2
# (docs/ARCHITECTURE.md says why). Defines the target quorlix_curl.
#
# A cross build (scripts/build-static.sh) finds the libcurl that script built
# with the same options in the target's sysroot, through pkg-config.
if(CMAKE_CROSSCOMPILING)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=8.0)
  if(NOT "gnutls" IN_LIST CURL_STATIC_LIBRARIES)
    message(FATAL_ERROR "The sysroot's libcurl is not built on GnuTLS (libcurl4-gnutls-dev)")
  endif()
  add_library(quorlix_curl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(quorlix_curl INTERFACE PkgConfig::CURL)
  if(QUORLIX_STATIC)
    target_compile_definitions(quorlix_curl INTERFACE CURL_STATICLIB)
  endif()
  return()
endif()

set(_quorlix_cache "")
foreach(_dir "$ENV{QUORLIX_CACHE}" /var/cache/quorlix "$ENV{XDG_CACHE_HOME}/quorlix" "$ENV{HOME}/.cache/quorlix")
  if(NOT _quorlix_cache AND NOT _dir MATCHES "^/?quorlix$" AND EXISTS "${_dir}/curl")
    set(_quorlix_cache "${_dir}")
  endif()
endforeach()
if(NOT _quorlix_cache)
  set(_quorlix_cache /var/cache/quorlix)
endif()
set(QUORLIX_CURL_PREFIX "${_quorlix_cache}/curl" CACHE PATH
    "Install prefix of the static libcurl that scripts/build-curl.sh builds")

set(_curl_archive "${QUORLIX_CURL_PREFIX}/lib/libcurl.a")
set(_curl_pc_dir "${QUORLIX_CURL_PREFIX}/lib/pkgconfig")
if(NOT EXISTS "${_curl_archive}" OR NOT EXISTS "${_curl_pc_dir}/libcurl.pc")
  message(FATAL_ERROR "No libcurl.a in QUORLIX_CURL_PREFIX=${QUORLIX_CURL_PREFIX}: run scripts/build-curl.sh "
                      "(scripts/install-deps.sh runs it) or point QUORLIX_CURL_PREFIX at its output")
endif()

# A new build behind the link (other options, another version) re-runs this.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_curl_pc_dir}/libcurl.pc")
unset(__pkg_config_checked_CURL CACHE)
# Our libcurl.pc first; the libraries it requires (gnutls, nettle, nghttp2)
# come from the system's .pc files as shared libraries.
set(_saved_pkg_config_path "$ENV{PKG_CONFIG_PATH}")
set(ENV{PKG_CONFIG_PATH} "${_curl_pc_dir}:$ENV{PKG_CONFIG_PATH}")
pkg_check_modules(CURL REQUIRED libcurl>=8.0)
set(ENV{PKG_CONFIG_PATH} "${_saved_pkg_config_path}")
# One TLS library under every HTTP version: curl must be the GnuTLS flavour,
# since our certificate verifier reads curl's TLS session as a GnuTLS one.
if(NOT "gnutls" IN_LIST CURL_STATIC_LIBRARIES)
  message(FATAL_ERROR "The libcurl in ${QUORLIX_CURL_PREFIX} is not built on GnuTLS: run scripts/build-curl.sh")
endif()

list(REMOVE_ITEM CURL_LIBRARIES curl)
add_library(quorlix_curl STATIC IMPORTED GLOBAL)
set_target_properties(quorlix_curl PROPERTIES
  IMPORTED_LOCATION "${_curl_archive}"
  INTERFACE_INCLUDE_DIRECTORIES "${QUORLIX_CURL_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "${CURL_LIBRARIES};Threads::Threads")
