# Warnings and strict Qt defines shared by every target of the project.
function(loopdeck_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Woverloaded-virtual)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    LOOPDECK_VERSION="${PROJECT_VERSION}")
  if(LOOPDECK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(LOOPDECK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(LOOPDECK_FUZZ)
    # Coverage for libFuzzer on every object; the fuzz targets link the fuzzer itself.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(LOOPDECK_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# A GoogleTest program registered with CTest; each TEST becomes its own CTest case.
# MAIN core: main() creates a QCoreApplication first; MAIN widgets: a
# QApplication (tests/support). Without MAIN: GoogleTest's own main().
function(loopdeck_add_test name)
  # SERIAL: CTest runs each case alone (tests that play in real time).
  cmake_parse_arguments(ARG "SERIAL" "MAIN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  loopdeck_target_defaults(${name})
  if(LOOPDECK_TSAN)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TsanSuppressions.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
  if(ARG_MAIN STREQUAL "core")
    target_link_libraries(${name} PRIVATE loopdeck_test_main_core)
  elseif(ARG_MAIN STREQUAL "widgets")
    target_link_libraries(${name} PRIVATE loopdeck_test_main_widgets)
  elseif(ARG_MAIN)
    message(FATAL_ERROR "loopdeck_add_test(${name}): MAIN is core or widgets, not ${ARG_MAIN}")
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  include(GoogleTest)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # One variable per property: test discovery would split a list at its ";".
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "LOOPDECK_FIXTURES=${CMAKE_BINARY_DIR}/fixtures"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen"
               LABELS ${name}
               RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 60)
endfunction()
