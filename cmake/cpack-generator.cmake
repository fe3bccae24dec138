# Read by cpack once per generator: the install step it runs next learns which package it is
# filling (the .rpm takes Firefox's /usr/lib64 folder).
set(ENV{ECHO_PACKAGE_GENERATOR} "${CPACK_GENERATOR}")
# debugedit writes the sources' folder over the build's in place, so the .rpm's debuginfo package
# needs a source tree whose path is longer than that folder's (/usr/src/debug/echo-host/src_0);
# from a shorter one the .rpm is stripped without it.
if(CPACK_GENERATOR STREQUAL RPM)
  string(LENGTH "${CPACK_RPM_BUILD_SOURCE_DIRS_PREFIX}/src_0" ECHO_DEBUG_FOLDER_LENGTH)
  list(GET CPACK_BUILD_SOURCE_DIRS 0 ECHO_SOURCE_DIR)
  string(LENGTH "${ECHO_SOURCE_DIR}" ECHO_SOURCE_DIR_LENGTH)
  if(ECHO_SOURCE_DIR_LENGTH LESS_EQUAL ECHO_DEBUG_FOLDER_LENGTH)
    message(STATUS "no echo-host-debuginfo: the source folder's path is too short for debugedit")
    set(CPACK_RPM_DEBUGINFO_PACKAGE OFF)
    set(CPACK_STRIP_FILES ON)
  endif()
endif()
