# Installing and packaging. `cmake --install build --prefix P` puts the
# programs in P/bin, their manual pages (written at build time by help2man
# from each program's --help and --version) in P/share/man/man1, their bash
# completion in P/share/bash-completion/completions, and the README, the
# notes in docs/ and the example songs in P/share/doc/vellamorn; `cpack -G
# DEB` in the build folder makes a Debian package of exactly that. Tests and
# benchmarks are never installed.
include(GNUInstallDirs)

install(TARGETS vellamorn vellamorn-render vellamorn-songc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vellamorn-play)
  install(TARGETS vellamorn-play RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The players vellamorn-songc --exe copies a song into, in P/lib/vellamorn
# (where the compiler looks for them, from its own P/bin): this build's own,
# and the Windows one where a MinGW-w64 build of it is named (the package
# build makes one, scripts/package-check.sh).
install(TARGETS vellamorn-player RUNTIME DESTINATION lib/vellamorn)
set(VELLAMORN_WINDOWS_PLAYER "" CACHE FILEPATH
  "vellamorn-player.exe built by MinGW-w64, installed beside the player for vellamorn-songc --exe")
if(VELLAMORN_WINDOWS_PLAYER)
  install(PROGRAMS ${VELLAMORN_WINDOWS_PLAYER} DESTINATION lib/vellamorn)
endif()

# The README's links (docs/song.md, docs/spectrogram.png) keep working where
# it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# Song sources to start from; looked for at install time, so a tree without
# the folder installs the rest.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL
  FILES_MATCHING PATTERN "*.song")

# One completion serves the four programs; bash-completion looks for it under
# the name of the program being completed (a Windows build has no bash).
set(completedPrograms vellamorn vellamorn-render vellamorn-songc)
if(TARGET vellamorn-play)
  list(APPEND completedPrograms vellamorn-play)
endif()
if(NOT WIN32)
  foreach(program IN LISTS completedPrograms)
    install(FILES ${PROJECT_SOURCE_DIR}/completions/vellamorn.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  endforeach()
endif()

# A cross build cannot run its programs to ask them for their help.
if(CMAKE_CROSSCOMPILING)
  set(manPagesDefault OFF)
else()
  set(manPagesDefault ON)
endif()
option(VELLAMORN_MAN_PAGES "Write the programs' manual pages with help2man" ${manPagesDefault})

if(VELLAMORN_MAN_PAGES)
  find_program(HELP2MAN help2man)
  find_program(GZIP gzip)
endif()
set(missingTools "The manual pages need help2man and gzip, which are missing: install them with "
                 "`apt-get install help2man gzip` (scripts/packages.sh lists them) and configure again, or configure with "
                 "-DVELLAMORN_MAN_PAGES=OFF to build without manual pages.")
string(JOIN "" missingTools ${missingTools})
if(VELLAMORN_MAN_PAGES AND (NOT HELP2MAN OR NOT GZIP))
  # Building a single program (the song compiler for a cross build, say)
  # still works; building everything stops here and says why.
  message(WARNING "${missingTools}")
  add_custom_target(vellamorn_man_pages ALL
    COMMAND ${CMAKE_COMMAND} -E echo "${missingTools}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
elseif(VELLAMORN_MAN_PAGES)
  set(manPages "")
  set(pageEntries
      "vellamorn|play the executable music 'Vellamorn' in real time"
      "vellamorn-render|render the song of 'Vellamorn' or a song source to an audio file"
      "vellamorn-songc|compile a song source of 'Vellamorn' into song and patch tables")
  if(TARGET vellamorn-play)
    list(APPEND pageEntries "vellamorn-play|play a song source of 'Vellamorn' live, with meters, mute, solo and reload")
  endif()
  foreach(entry IN LISTS pageEntries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 description)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    # SEE ALSO: the other programs, and the documentation by the folder the
    # install puts it in (a placeholder here, filled in at install time).
    set(others ${completedPrograms})
    list(REMOVE_ITEM others ${program})
    list(TRANSFORM others PREPEND ".BR ")
    list(TRANSFORM others APPEND " (1)")
    list(JOIN others ",\n" seeAlso)
    set(seeAlsoFile ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.see-also)
    set(docPlaceholder "%VELLAMORN_DOCDIR%")
    file(CONFIGURE OUTPUT ${seeAlsoFile} CONTENT [=[[SEE ALSO]
@seeAlso@
.PP
The documentation is installed in
.IR @docPlaceholder@ :
.TP
.I README.md
what each program does, the live player's keys, building and installing
.TP
.I docs/song-format.md
the song source format
.TP
.I docs/devices.md
every device a song can use, with its parameters, ranges and defaults
.TP
.I docs/song.md
the song itself
.TP
.IR docs/architecture.md ", " docs/platform.md
how the synthesizer and the player are built
.TP
.I examples/
song sources to start from
]=] @ONLY)
    # Depending on the program's target re-runs help2man whenever the program
    # (and so its --help) changes.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DDESCRIPTION=${description}
              -DHELP2MAN=${HELP2MAN} -DINCLUDE=${seeAlsoFile} -DOUTPUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${program} ${seeAlsoFile} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND manPages ${page})
  endforeach()
  add_custom_target(vellamorn_man_pages ALL DEPENDS ${manPages})
  install(CODE "set(VELLAMORN_MAN_PAGES_BUILT \"${manPages}\")
    set(VELLAMORN_MAN_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/man/installed\")
    set(VELLAMORN_GZIP \"${GZIP}\")
    set(VELLAMORN_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(VELLAMORN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_man_pages.cmake)
endif()

# The Debian package: `cpack -G DEB` (the default generator here) in the
# build folder, after building the programs and their manual pages.
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vellamorn)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "Quennel")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "executable music: the song 'Vellamorn' and the synthesizer that plays it")
  # The long description as Debian shows it: lines of at most 72 columns.
  string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Vellamorn is a piece of executable music by Tobrisk/Quennel (Harrowfest"
    "2010): one console program that carries a complete song and the modular"
    "software synthesizer that plays it in real time, 44100 Hz 16-bit stereo."
    "Beside the player, vellamorn-render writes the same song, sample for"
    "sample, to an audio file (WAV, FLAC, Ogg Vorbis, MP3, ...),"
    "vellamorn-songc compiles and checks song sources, and vellamorn-play"
    "plays a song source live in the terminal, with per-channel meters,"
    "mute and solo keys, seeking and reload on save.")
  set(CPACK_PACKAGE_CONTACT "Vellamorn maintainers <maintainers@users.noreply.c-seed-a55f9c43.example>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The runtime libraries (SDL2, libsndfile, libsamplerate, libebur128,
  # ncurses, the C++ library) with the versions the programs were linked against, as
  # dpkg-shlibdeps reads them from the programs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  # Installed with the prefix /usr itself, under a staging DESTDIR (not with
  # the staging folder as its prefix), so that what the install writes into
  # the files (the documentation's folder in the manual pages) is where the
  # package puts them.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_SOURCE_GENERATOR TGZ)
  set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
  include(CPack)
endif()
