# The manual pages and usages name every option the programs take.
# cmake -DSIM=<quillmote-sim> -DLOG=<quillmote-log> -DBENCH=<quillmote-bench or empty> -DSOURCE=<source dir>
#       -P docs_check.cmake

# The program's --help (after the words ARGN gives, a command's), which
# answers on the standard output and exits 0.
function(help_of program out)
  execute_process(COMMAND "${program}" ${ARGN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE usage ERROR_VARIABLE err
                  TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} ${ARGN} --help: exit status ${rc}\n${usage}${err}")
  endif()
  set(${out} "${usage}" PARENT_SCOPE)
endfunction()

# The options (--name) in `text`, each after the `prefix` a regular expression
# gives; at least `least` of them, so that a change of layout cannot pass for none.
function(options_in text prefix least what out)
  string(REGEX MATCHALL "${prefix}--[a-z-]+" found "${text}")
  list(TRANSFORM found REPLACE "^${prefix}" "")
  list(LENGTH found count)
  if(count LESS least)
    message(FATAL_ERROR "found only ${count} options in ${what}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every option in a program's --help has its entry in its manual page, where a
# hyphen is written \-.
function(check_page page_name options what)
  file(READ "${SOURCE}/docs/man/${page_name}.1" page)
  foreach(option ${options})
    string(REPLACE "-" "\\-" escaped "${option}")
    string(FIND "${page}" "\n.BI ${escaped} " at)
    if(at EQUAL -1)
      string(FIND "${page}" "\n.B ${escaped}\n" at)
    endif()
    if(at EQUAL -1)
      message(FATAL_ERROR "${page_name}(1) has no entry for ${option}, which ${what} lists")
    endif()
  endforeach()
endfunction()

help_of("${SIM}" usage)
options_in("${usage}" "\n  " 20 "quillmote-sim --help" options)
check_page(quillmote-sim "${options}" "quillmote-sim --help")

# quillmote-log: each command's options (a short form may come first, "-o, --output"),
# and every command its --help names has its place in the page.
help_of("${LOG}" usage)
file(READ "${SOURCE}/docs/man/quillmote-log.1" log_page)
foreach(command convert decode filter stats)
  if(NOT usage MATCHES "\n  ${command} ")
    message(FATAL_ERROR "quillmote-log --help does not name the command ${command}:\n${usage}")
  endif()
  string(FIND "${log_page}" "\n.B ${command}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "quillmote-log(1) has no entry for the command ${command}")
  endif()
  help_of("${LOG}" command_usage ${command})
  options_in("${command_usage}" "\n  (-[a-z], )?" 5 "quillmote-log ${command} --help" options)
  check_page(quillmote-log "${options}" "quillmote-log ${command} --help")
endforeach()

# Every option the benchmark's parser takes is explained in its --help.
if(BENCH)
  help_of("${BENCH}" usage)
  file(READ "${SOURCE}/bench/throughput.cpp" code)
  options_in("${code}" "opt == \"" 10 "the benchmark's parser" options)
  foreach(option ${options})
    string(FIND "${usage}" "\n  ${option} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "quillmote-bench --help does not explain ${option}:\n${usage}")
    endif()
  endforeach()
endif()

message(STATUS "the manual page and the usages name every option")
