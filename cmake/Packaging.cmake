# What `cmake --install` and the .deb (`cd build && cpack`) carry besides the
# program: the manual page, bash completion, and Debian's copyright,
# changelog and lintian override. Debian wants the manual page and the
# changelog gzip'd at the highest level and without a time stamp (gzip -9n),
# so the same sources give the same bytes.

find_program(GZIP_PROGRAM gzip REQUIRED)

set(QUORLIX_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/quorlix.1.gz)
set(QUORLIX_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QUORLIX_MAN_PAGE}
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/quorlix.1 > ${QUORLIX_MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/quorlix.1
  COMMENT "Compressing the manual page")
add_custom_command(OUTPUT ${QUORLIX_DEB_CHANGELOG}
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog > ${QUORLIX_DEB_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(quorlix_package_files ALL DEPENDS ${QUORLIX_MAN_PAGE} ${QUORLIX_DEB_CHANGELOG})

install(FILES ${QUORLIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/bash-completion/quorlix DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/debian/copyright ${QUORLIX_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quorlix)

set(CPACK_PACKAGE_NAME quorlix)
set(CPACK_PACKAGE_CONTACT "Quorlix developers <quorlix@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds working DPI-bypass strategies for the ciadpi proxy")
# CPack puts the summary first and this below it as the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorlix is for people who run the DPI-bypass proxy ciadpi (ByeDPI) on their
own network, on a PC or a router, and want to learn which of the proxy's
option sets (strategies) gets their traffic past the censor in front of them.
.
For every strategy it starts a private copy of the proxy on a loopback port,
sends HTTP/1.1, HTTP/2 and HTTP/3 requests through it to the target sites,
and files a report by the share of requests that succeeded. A dashboard
shows the progress; a second mode generates random candidate strategies.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Library dependencies come from dpkg-shlibdeps, so they carry Debian's package
# names and versions (libgnutls30, libnghttp2-14 and the QUIC libraries from
# bookworm-backports); curl is linked in statically, and no OpenSSL package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
