# Read by cpack once per generator: the install step it runs next learns which package it is
# filling (the .rpm takes Firefox's /usr/lib64 folder).
set(ENV{ECHO_PACKAGE_GENERATOR} "${CPACK_GENERATOR}")
