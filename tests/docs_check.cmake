# The manual pages and usages name every option the programs take.
# cmake -DSIM=<quillmote-sim> -DBENCH=<quillmote-bench or empty> -DSOURCE=<source dir> -P docs_check.cmake

# The program's --help, which answers on the standard output and exits 0.
function(help_of program out)
  execute_process(COMMAND "${program}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE usage ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} --help: exit status ${rc}\n${usage}${err}")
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

# Every option in quillmote-sim --help has its entry in quillmote-sim(1), where
# a hyphen is written \-.
help_of("${SIM}" usage)
options_in("${usage}" "\n  " 20 "quillmote-sim --help" options)
file(READ "${SOURCE}/docs/man/quillmote-sim.1" page)
foreach(option ${options})
  string(REPLACE "-" "\\-" escaped "${option}")
  string(FIND "${page}" "\n.BI ${escaped} " at)
  if(at EQUAL -1)
    string(FIND "${page}" "\n.B ${escaped}\n" at)
  endif()
  if(at EQUAL -1)
    message(FATAL_ERROR "quillmote-sim(1) has no entry for ${option}, which quillmote-sim --help lists")
  endif()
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
