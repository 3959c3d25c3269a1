# The programs' man pages, made at build time so a page never says other than the program,
# compressed as Debian installs them: vellum-host's from its command table (the table its --help
# is made from too), vellum-convert's by help2man from its own --help and --version.
find_program(VELLUM_HELP2MAN help2man REQUIRED)
find_program(VELLUM_GZIP gzip REQUIRED)

# Sanitizer and fuzzing builds are never installed: they run no program to make pages.
if(NOT VELLUM_SANITIZE STREQUAL "" OR VELLUM_FUZZ)
  return()
endif()
# The date of the pages, in seconds since 1970 (scripts/package gives the last commit's); empty:
# the day they are made. A new date makes them again.
set(VELLUM_SOURCE_DATE_EPOCH "" CACHE STRING "Date of the man pages (seconds since 1970)")
set(date_environment "")
if(NOT VELLUM_SOURCE_DATE_EPOCH STREQUAL "")
  set(date_environment ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VELLUM_SOURCE_DATE_EPOCH})
endif()
# Makes man/PROGRAM.1.gz from PROGRAM's --help, SUMMARY its one-line NAME section, and the
# sections of cmake/man/PROGRAM.h2m.in (help2man's include format) that --help does not give;
# installs it with COMPONENT, the program's own.
function(vellum_add_man_page program summary component)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(include ${CMAKE_BINARY_DIR}/man/${program}.h2m)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man/${program}.h2m.in ${include} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${date_environment} ${VELLUM_HELP2MAN} --no-info --section=1 --name=${summary} --include=${include}
      --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${VELLUM_GZIP} -9nf ${page}
    DEPENDS ${program} ${include}
    COMMENT "Making the man page of ${program}"
    VERBATIM)
  add_custom_target(${program}_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# Makes man/vellum-host.1.gz with vellum-host-man-page, which writes the page from the command
# table, the sections of cmake/man/vellum-host.h2m.in after its own.
function(vellum_add_host_man_page)
  set(page ${CMAKE_BINARY_DIR}/man/vellum-host.1)
  set(include ${CMAKE_BINARY_DIR}/man/vellum-host.h2m)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/man/vellum-host.h2m.in ${include} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${date_environment} $<TARGET_FILE:vellum-host-man-page> ${page} ${include}
    COMMAND ${VELLUM_GZIP} -9nf ${page}
    DEPENDS vellum-host-man-page ${include}
    COMMENT "Making the man page of vellum-host"
    VERBATIM)
  add_custom_target(vellum-host_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)
endfunction()

vellum_add_host_man_page()
vellum_add_man_page(vellum-convert "turn pictures into map pixel files and posters" pictures)
