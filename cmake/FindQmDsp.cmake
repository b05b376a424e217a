# The Queen Mary DSP library (Debian: libqm-dsp-dev). It ships no pkg-config
# file, so it is found by its header and its library. Its headers include each
# other from the qm-dsp folder ("maths/MathUtilities.h"), so that folder is the
# include directory; it is marked SYSTEM because its headers are not written for
# our warning flags.
find_path(QMDSP_INCLUDE_DIR dsp/tempotracking/TempoTrackV2.h PATH_SUFFIXES qm-dsp)
find_library(QMDSP_LIBRARY NAMES qm-dsp)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(QmDsp REQUIRED_VARS QMDSP_LIBRARY QMDSP_INCLUDE_DIR)

if(QmDsp_FOUND AND NOT TARGET QmDsp::QmDsp)
  add_library(QmDsp::QmDsp UNKNOWN IMPORTED)
  set_target_properties(QmDsp::QmDsp PROPERTIES
    IMPORTED_LOCATION "${QMDSP_LIBRARY}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QMDSP_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${QMDSP_INCLUDE_DIR}")
endif()
mark_as_advanced(QMDSP_INCLUDE_DIR QMDSP_LIBRARY)
