# Installs the build into a fresh temporary prefix and checks what landed there:
# every file in its place, the programs runnable, the desktop entry and the
# AppStream metadata valid by the desktop's own tools where they are installed.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(expected
  bin/loopdeck bin/loopdeck-cli
  share/applications/loopdeck.desktop
  share/metainfo/io.github.loopdeck.Loopdeck.metainfo.xml
  share/man/man1/loopdeck.1.gz
  share/man/man1/loopdeck-cli.1.gz
  share/bash-completion/completions/loopdeck
  share/bash-completion/completions/loopdeck-cli
  share/doc/loopdeck/copyright
  share/doc/loopdeck/changelog.gz
  share/icons/hicolor/scalable/apps/loopdeck.svg)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/loopdeck.png)
endforeach()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/loopdeck-cli" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^loopdeck-cli [0-9]")
  message(FATAL_ERROR "the installed loopdeck-cli does not run: ${rc} ${out}")
endif()

# The completions load into a bare bash and register for both programs.
execute_process(COMMAND bash --norc --noprofile -c
                  "source '${PREFIX}/share/bash-completion/completions/loopdeck-cli' && source '${PREFIX}/share/bash-completion/completions/loopdeck' && complete -p loopdeck-cli loopdeck"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "_loopdeck_cli loopdeck-cli" OR NOT out MATCHES "_loopdeck loopdeck\n")
  message(FATAL_ERROR "the installed bash completions do not load: ${out}")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/loopdeck.desktop"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
else()
  message(STATUS "desktop-file-validate not installed: desktop entry not validated")
endif()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
                          "${PREFIX}/share/metainfo/io.github.loopdeck.Loopdeck.metainfo.xml"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${out}")
  endif()
else()
  message(STATUS "appstreamcli not installed: AppStream metadata not validated")
endif()

find_program(MAN man)
if(MAN)
  foreach(page loopdeck loopdeck-cli)
    execute_process(COMMAND "${MAN}" --warnings -l "${PREFIX}/share/man/man1/${page}.1.gz"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
      message(FATAL_ERROR "the manual page ${page}.1 has faults: ${out}")
    endif()
    # The page names its own program, so `man ${page}` finds the right one.
    if(NOT text MATCHES "NAME[ \n]+${page} +-")
      message(FATAL_ERROR "the manual page ${page}.1 does not name ${page}:\n${text}")
    endif()
  endforeach()
else()
  message(STATUS "man not installed: the manual pages not checked")
endif()
file(REMOVE_RECURSE "${PREFIX}")
