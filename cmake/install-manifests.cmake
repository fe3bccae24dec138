# Part of the install step (after the install(CODE) in CMakeLists.txt that sets its inputs):
# writes the system-wide manifests that let the sample extension start the installed host.
set(ECHO_INSTALLED_HOST "${CMAKE_INSTALL_PREFIX}/${ECHO_HOST_RELATIVE}")
foreach(family chromium firefox)
  string(TOUPPER ${family} FAMILY)
  foreach(folder ${ECHO_${FAMILY}_FOLDERS})
    set(file "$ENV{DESTDIR}${folder}/echo_host.json")
    message(STATUS "Installing: ${file}")
    configure_file("${ECHO_MANIFEST_TEMPLATES}/manifest-${family}.json.in" "${file}" @ONLY)
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
endforeach()
