# Installs the manual pages the build wrote, gzip'd as Debian keeps them,
# with the folder this install puts the documentation in written into their
# SEE ALSO section: `cmake --install build --prefix ~/.local` names
# ~/.local/share/doc/vellamorn, the Debian package /usr/share/doc/vellamorn.
# Run at install time (install(SCRIPT)) after packaging.cmake has set
#   VELLAMORN_MAN_PAGES_BUILT  the pages (<program>.1), with %VELLAMORN_DOCDIR% for the folder
#   VELLAMORN_MAN_STAGE        a folder of the build tree to write the gzip'd pages in
#   VELLAMORN_GZIP, VELLAMORN_DOCDIR, VELLAMORN_MANDIR (GNUInstallDirs' folders)

set(docdir "${VELLAMORN_DOCDIR}")
if(NOT IS_ABSOLUTE "${docdir}")
  set(docdir "${CMAKE_INSTALL_PREFIX}/${docdir}")
endif()
set(mandir "${VELLAMORN_MANDIR}")
if(NOT IS_ABSOLUTE "${mandir}")
  set(mandir "${CMAKE_INSTALL_PREFIX}/${mandir}")
endif()

file(MAKE_DIRECTORY "${VELLAMORN_MAN_STAGE}")
set(pages "")
foreach(built IN LISTS VELLAMORN_MAN_PAGES_BUILT)
  get_filename_component(name "${built}" NAME)
  file(READ "${built}" text)
  string(REPLACE "%VELLAMORN_DOCDIR%" "${docdir}" text "${text}")
  file(WRITE "${VELLAMORN_MAN_STAGE}/${name}" "${text}")
  # -n: no name or time stamp inside, so the same page gives the same bytes.
  execute_process(COMMAND "${VELLAMORN_GZIP}" -9nf "${VELLAMORN_MAN_STAGE}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the manual page ${name}")
  endif()
  list(APPEND pages "${VELLAMORN_MAN_STAGE}/${name}.gz")
endforeach()
file(INSTALL ${pages} DESTINATION "${mandir}/man1" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
