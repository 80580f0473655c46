# Writes one program's manual page: help2man reads the program's --help and
# --version, and the SEE ALSO section comes from an include file. Run by the
# build as
#   cmake -DPROGRAM=<path> -DNAME=<program> -DDESCRIPTION=<one line>
#         -DHELP2MAN=<path> -DINCLUDE=<see-also file> -DOUTPUT=<page.1> -P man_page.cmake
# The page names the installed documentation by a placeholder that the
# install puts its own folder in (cmake/install_man_pages.cmake).
#
# The player answers --help and --version without starting any audio. Should
# that ever break, it must not play the song to the build machine for minutes:
# SDL gets its silent driver, and the program is asked for its version first,
# under a time limit, with a clear message when it does not answer.
set(ENV{SDL_AUDIODRIVER} dummy)

execute_process(COMMAND ${PROGRAM} --version
  OUTPUT_VARIABLE version ERROR_VARIABLE version RESULT_VARIABLE status TIMEOUT 20)
if(NOT status EQUAL 0 OR NOT version MATCHES "^${NAME} [0-9]")
  string(STRIP "${version}" version)
  message(FATAL_ERROR "${NAME} --version must print \"${NAME} <version>\" and exit 0 for its manual page; "
                      "it exited with ${status} and said: ${version}")
endif()

set(temp ${OUTPUT}.tmp)
file(REMOVE ${temp})
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${DESCRIPTION} --include=${INCLUDE}
                        --output=${temp} ${PROGRAM}
  RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE ${temp})
  message(FATAL_ERROR "help2man could not write the manual page of ${NAME} (status ${status})")
endif()
file(RENAME ${temp} ${OUTPUT})
