# echo-host(1) and nm-client(1), made by help2man from each program's own --help and
# --version, with the sections --help does not hold from docs/man/<program>.h2m; installed by
# every Linux package. Without help2man (Debian's package), a build makes none.
find_program(ECHO_HELP2MAN help2man)
if(ECHO_HELP2MAN AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(ECHO_MAN_PAGES "")
  foreach(program echo-host nm-client)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${ECHO_HELP2MAN} --no-info --no-discard-stderr
              --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m --output=${page}
              $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} docs/man/${program}.h2m
      VERBATIM)
    list(APPEND ECHO_MAN_PAGES ${page}.gz)
  endforeach()
  add_custom_target(man-pages ALL DEPENDS ${ECHO_MAN_PAGES})
  install(FILES ${ECHO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
