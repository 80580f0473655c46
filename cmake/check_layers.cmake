# Fails when a source includes a header from a layer above its own. Run as
# `cmake -DSOURCE_DIR=<repo> -P cmake/check_layers.cmake`; each rule names a
# folder and the folders of ours it may include.
set(RULES
  "core:core"
  "dsp:core,dsp"
  "engine:core,dsp,engine,song"
  "devices:core,dsp,engine,devices"
  "modulators:core,dsp,engine,modulators")
set(OUR_FOLDERS core dsp engine song devices modulators host platform tools bench tests)

set(violations "")
foreach(rule IN LISTS RULES)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" top "${header}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the source
      endif()
      list(FIND OUR_FOLDERS "${top}" ours)
      list(FIND allowed "${top}" permitted)
      if(ours GREATER_EQUAL 0 AND permitted LESS 0)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND violations "  ${name} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that reach up a layer:\n${violations}")
endif()
message(STATUS "Every include stays within its layer")
