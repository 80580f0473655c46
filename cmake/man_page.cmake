# Writes one program's manual page, gzip'd as Debian keeps them: help2man
# reads the program's --help and --version. Run by the build as
#   cmake -DPROGRAM=<path> -DNAME=<program> -DDESCRIPTION=<one line>
#         -DHELP2MAN=<path> -DGZIP=<path> -DOUTPUT=<page.1.gz> -P man_page.cmake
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

get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(dir ${OUTPUT} DIRECTORY)
set(temp ${dir}/${page}.tmp)
file(REMOVE ${temp} ${temp}.gz)
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${DESCRIPTION} --output=${temp} ${PROGRAM}
  RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE ${temp})
  message(FATAL_ERROR "help2man could not write the manual page of ${NAME} (status ${status})")
endif()
# -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${temp} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${temp} ${temp}.gz)
  message(FATAL_ERROR "gzip could not compress the manual page of ${NAME}")
endif()
file(RENAME ${temp}.gz ${OUTPUT})
