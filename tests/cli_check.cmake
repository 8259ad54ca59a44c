# quillmote --help and --version answer and exit, with no display at all.
# cmake -DQUILLMOTE=<binary> -DVERSION=<project version> -P cli_check.cmake

# Runs the program with no display and no platform choice; a QApplication made
# before answering would abort for want of a display.
function(run_without_display out_rc out_stdout out_stderr)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            "${QUILLMOTE}" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 60)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_stdout} "${stdout}" PARENT_SCOPE)
  set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

foreach(option --help -h)
  run_without_display(rc out err ${option})
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "quillmote ${option}: exit status ${rc}, standard error:\n${err}")
  endif()
  # What a newcomer needs from it: the usage line, the options, where the
  # settings are, how to get the trace and the simulated adapter.
  foreach(expected "^Usage: quillmote " "\n  -h, --help " "\n  --version "
                   "/Local AppWizard-Generated Applications/quillmote\\.conf\n"
                   "QT_LOGGING_RULES=\"quillmote\\.trace=true\"" "quillmote-sim")
    if(NOT out MATCHES "${expected}")
      message(FATAL_ERROR "quillmote ${option}: no match for '${expected}' in:\n${out}")
    endif()
  endforeach()
endforeach()

run_without_display(rc out err --version)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "quillmote ${VERSION}\n")
  message(FATAL_ERROR "quillmote --version: exit status ${rc}, output '${out}', standard error:\n${err}")
endif()

message(STATUS "quillmote --help and --version answer without a display")
