# Makes the Debian package from the build and checks it: the files in their
# places under /usr, the control fields (Depends computed from the linked
# libraries, the soundfont recommended, the section), and lintian's verdict
# (no errors) where lintian is installed.
# Run as: cmake -DBUILD_DIR=... -DOUT=... -P PackageCheck.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB debs "${OUT}/loopdeck_*_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one loopdeck_VERSION_ARCH.deb in ${OUT}, found: ${debs}")
endif()

execute_process(COMMAND dpkg-deb --contents "${debs}" RESULT_VARIABLE rc OUTPUT_VARIABLE contents)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
set(expected
  ./usr/bin/loopdeck ./usr/bin/loopdeck-cli
  ./usr/share/applications/loopdeck.desktop
  ./usr/share/metainfo/io.github.loopdeck.Loopdeck.metainfo.xml
  ./usr/share/man/man1/loopdeck.1.gz ./usr/share/man/man1/loopdeck-cli.1.gz
  ./usr/share/bash-completion/completions/loopdeck
  ./usr/share/bash-completion/completions/loopdeck-cli
  ./usr/share/doc/loopdeck/copyright ./usr/share/doc/loopdeck/changelog.gz
  ./usr/share/icons/hicolor/scalable/apps/loopdeck.svg
  ./usr/share/icons/hicolor/48x48/apps/loopdeck.png)
foreach(f IN LISTS expected)
  string(REPLACE "." "\\." pattern "${f}")
  if(NOT contents MATCHES " ${pattern}\n")
    message(FATAL_ERROR "not in the package: ${f}\n${contents}")
  endif()
endforeach()
if(contents MATCHES " \\./usr/local/")
  message(FATAL_ERROR "the package installs under /usr/local:\n${contents}")
endif()

foreach(field Package Section Depends Recommends Description)
  execute_process(COMMAND dpkg-deb -f "${debs}" ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${field} "${value}")
endforeach()
if(NOT Package STREQUAL "loopdeck" OR NOT Section STREQUAL "sound")
  message(FATAL_ERROR "Package '${Package}', Section '${Section}'")
endif()
foreach(lib libqt6widgets6 libavcodec libportaudio2 librubberband2 libfluidsynth3 libc6)
  if(NOT Depends MATCHES "${lib}")
    message(FATAL_ERROR "Depends lacks ${lib}: ${Depends}")
  endif()
endforeach()
if(NOT Recommends MATCHES "fluid-soundfont-gm")
  message(FATAL_ERROR "Recommends lacks the soundfont: ${Recommends}")
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --fail-on error "${debs}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian reports errors:\n${out}")
  endif()
  message(STATUS "lintian:\n${out}")
else()
  message(STATUS "lintian not installed: the package not checked by it")
endif()
file(REMOVE_RECURSE "${OUT}")
