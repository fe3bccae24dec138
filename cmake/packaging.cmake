# The .deb and the .rpm (cpack in the release build tree). Packages install under /usr whatever
# prefix the build tree has (/usr/local by default): Debian and Fedora keep /usr/local for the
# local administrator.
set(CPACK_GENERATOR DEB)
find_program(ECHO_RPMBUILD rpmbuild)
if(ECHO_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()
set(CPACK_PACKAGE_NAME echo-host)
set(CPACK_PACKAGE_VENDOR "the echo-host authors")
set(CPACK_PACKAGE_CONTACT "echo-host maintainers <echo-host@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://echo-host.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Native messaging host that echoes the text of each message")
set(ECHO_DESCRIPTION
    "echo-host is a native messaging host: a browser (Chromium, Chrome, Edge,
Firefox) starts it for an extension and sends it messages on standard input;
it answers each JSON object that has a text member with one message holding
that text. nm-client installs a host into the browsers, says why a browser
cannot start one, talks to any host, checks a host against what browsers
require, and records what a browser and a host say to each other. The
package installs both programs and manifests that let the sample extension
start the host.")
set(CPACK_PACKAGE_DESCRIPTION "${ECHO_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${ECHO_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "MIT")
set(CPACK_RPM_PACKAGE_URL "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
# Stripped programs, their debug symbols in echo-host-dbgsym (.ddeb): the generator strips what it
# packages (CPACK_STRIP_FILES would leave it none). The .rpm: cmake/cpack-generator.cmake.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The manifests' folders are fixed; the file list is what the package installs, nothing more.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none
%define packager ${CPACK_PACKAGE_CONTACT}")
# Folders that other packages (the browsers, the file system) own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /etc/opt /usr/lib64/mozilla
    /usr/lib64/mozilla/native-messaging-hosts /usr/share/man /usr/share/man/man1
    /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/fish
    /usr/share/fish/vendor_completions.d /usr/share/zsh /usr/share/zsh/site-functions)
# The manifests in /etc are the administrator's to edit, and kept as edited on upgrade: Debian's
# conffiles, and the .rpm's %config(noreplace).
set(ECHO_CONFFILES /etc/chromium/native-messaging-hosts/echo_host.json
    /etc/opt/chrome/native-messaging-hosts/echo_host.json
    /etc/opt/edge/native-messaging-hosts/echo_host.json)
list(JOIN ECHO_CONFFILES "\n" ECHO_CONFFILES_TEXT)
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${ECHO_CONFFILES_TEXT}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
list(TRANSFORM ECHO_CONFFILES PREPEND "%config(noreplace) " OUTPUT_VARIABLE ECHO_RPM_CONFIG)
set(ECHO_DOC_FOLDER /usr/share/doc/echo-host)
set(CPACK_RPM_USER_FILELIST ${ECHO_RPM_CONFIG} "%doc ${ECHO_DOC_FOLDER}/README.md"
    "%license ${ECHO_DOC_FOLDER}/LICENSE")
# Read by cpack for each generator: tells the install step which one it is installing for.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generator.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/mend-dbgsym.cmake)

# What Debian asks of every package, beside the programs: the license (copyright), a changelog
# compressed as dpkg-deb expects, and lintian's overrides, each with its reason.
if(NOT WIN32)
  configure_file(package/linux/changelog.in debian/changelog @ONLY)
  execute_process(COMMAND gzip -9nfk ${PROJECT_BINARY_DIR}/debian/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES README.md LICENSE package/linux/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/echo-host)
  # nm-client's completions; zsh's folder is Debian's vendor-completions in the .deb, else
  # site-functions (Fedora's, and /usr/local's on Debian).
  set(completions ${PROJECT_SOURCE_DIR}/package/linux/completions)
  install(FILES ${completions}/nm-client.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME nm-client)
  install(FILES ${completions}/nm-client.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(CODE "
    set(data \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR})
    if(\"\$ENV{ECHO_PACKAGE_GENERATOR}\" STREQUAL DEB)
      file(INSTALL ${PROJECT_SOURCE_DIR}/package/linux/lintian-overrides
           DESTINATION \${data}/lintian/overrides RENAME echo-host)
      file(INSTALL ${completions}/_nm-client DESTINATION \${data}/zsh/vendor-completions)
    else()
      file(INSTALL ${completions}/_nm-client DESTINATION \${data}/zsh/site-functions)
    endif()")
endif()
include(CPack)
