# Read by cpack once per generator: the install step it runs next learns which package it is
# filling (the .rpm takes Firefox's /usr/lib64 folder).
set(ENV{ECHO_PACKAGE_GENERATOR} "${CPACK_GENERATOR}")
# The .rpm is stripped, without a debuginfo package: CPack's, built with Debian's rpm, holds no
# symbols and leaves the programs unstripped.
if(CPACK_GENERATOR STREQUAL RPM)
  set(CPACK_STRIP_FILES ON)
endif()
