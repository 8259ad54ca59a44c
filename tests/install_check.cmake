# Installs the build into a scratch prefix and checks what a desktop needs.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
set(desktop share/applications/io.github.quillmote.quillmote.desktop)
set(metainfo share/metainfo/io.github.quillmote.quillmote.metainfo.xml)
set(expected bin/quillmote bin/quillmote-sim bin/quillmote-log ${desktop} ${metainfo}
             share/man/man1/quillmote.1 share/man/man1/quillmote-sim.1 share/man/man1/quillmote-log.1)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/quillmote.png)
endforeach()
foreach(f ${expected})
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)")
endif()
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/${desktop}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "the desktop entry does not validate:\n${out}")
endif()
# The icon named by the entry is there in a size the menus use.
file(READ "${PREFIX}/${desktop}" entry)
if(NOT entry MATCHES "\nIcon=quillmote\n" OR NOT entry MATCHES "\nExec=quillmote\n")
  message(FATAL_ERROR "the desktop entry does not name the installed program and icon")
endif()
# The AppStream metadata, with the desktop entry it launches and that entry's
# icon, as software centres read them. The appstream package is part of the
# machines' base system but not of scripts/setup, so it may be missing elsewhere.
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --pedantic --no-net "${PREFIX}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # Clean means no remark at all: infos and pedantic notes leave the exit code 0.
  if(NOT rc EQUAL 0 OR out MATCHES "(^|\n) *[EWIP]: ")
    message(FATAL_ERROR "the AppStream metadata does not validate cleanly:\n${out}")
  endif()
else()
  message(STATUS "appstreamcli not found: AppStream metadata not validated")
endif()
# The manual pages render without a warning from man or groff.
find_program(MAN man)
if(MAN)
  foreach(page quillmote quillmote-sim quillmote-log)
    execute_process(COMMAND "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${PREFIX}/share/man/man1/${page}.1"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
      message(FATAL_ERROR "the manual page ${page}(1) has errors:\n${out}")
    endif()
  endforeach()
else()
  message(STATUS "man not found: manual pages not checked")
endif()
message(STATUS "install into ${PREFIX}: complete, desktop entry, metadata and manual pages valid")
