# The Debian package: `cpack -G DEB` over a built tree (scripts/make-deb).
# CPack rather than a debian/ folder: the package is made from the same CMake
# install rules as `cmake --install`, so the two never drift apart, and it needs
# no debhelper; dpkg-shlibdeps still computes Depends from the linked libraries.
set(CPACK_PACKAGE_NAME loopdeck)
set(CPACK_PACKAGE_VENDOR "Loopdeck developers")
set(CPACK_PACKAGE_CONTACT "Loopdeck developers <maintainers@users.noreply.c-seed-84424c26.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "practice player: loop, slow down and transpose recordings")
# CPack writes the summary as the synopsis and every line of this below it,
# indented, with an empty line as the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Loopdeck is an audio player for musicians who practise along recordings.
It shows the waveform of a file, keeps named markers per file and loops the
region between two of them without a gap. Speed (50-200 %) and pitch
(twelve semitones either way and a fine tune) change independently, and a
trainer raises the speed or moves the key step by step. An equalizer,
reverb, filters and presets shape the sound; MIDI files play through a
General MIDI soundfont; the processed audio exports to WAV, MP3, Ogg Vorbis
or WMA.

The package holds the player (loopdeck) and its command-line core
(loopdeck-cli) for batch renders and exports.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin (xcb, wayland) at run time, out of sight of
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fluid-soundfont-gm | timgm6mb-soundfont")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
