# Decode fixtures (made by ffmpeg and sox from known content) and the decode tests.
set(LOOPDECK_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/tests/fixtures/make_fixtures.sh)
set(LOOPDECK_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
add_custom_command(
  OUTPUT ${LOOPDECK_FIXTURE_DIR}/.stamp
  COMMAND ${LOOPDECK_FIXTURE_SCRIPT} ${LOOPDECK_FIXTURE_DIR}
  DEPENDS ${LOOPDECK_FIXTURE_SCRIPT}
  COMMENT "Making audio fixtures"
  VERBATIM)
add_custom_target(decode_fixtures DEPENDS ${LOOPDECK_FIXTURE_DIR}/.stamp)

loopdeck_add_test(decode_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode/DecodeFixtures.cpp ${CMAKE_CURRENT_LIST_DIR}/decode/DecodeFixtures.h
          ${CMAKE_CURRENT_LIST_DIR}/decode/DecodeStreamTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/decode/BadInputTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/decode/MeasureLengthTest.cpp
  LIBS loopdeck_engine)
add_dependencies(decode_tests decode_fixtures)
# Where the tests look when LOOPDECK_FIXTURES is not in their environment.
target_compile_definitions(decode_tests PRIVATE LOOPDECK_FIXTURE_DIR="${LOOPDECK_FIXTURE_DIR}")
