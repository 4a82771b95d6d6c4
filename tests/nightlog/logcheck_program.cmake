# Runs somnilumina-logcheck on good, damaged and missing logs and checks its output and exit.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

file(GLOB Expected_Logs ${EXPECTED_DIR}/*.out)
# Every one of them, the full-disk nights too: a record that meets a full disk is cut back out.
list(LENGTH Expected_Logs Count)
if(Count EQUAL 0)
  message(FATAL_ERROR "no expected logs in ${EXPECTED_DIR}")
endif()
execute_process(COMMAND ${CHECK} ${Expected_Logs} RESULT_VARIABLE Rc OUTPUT_VARIABLE Out
                ERROR_VARIABLE Err)
if(NOT Rc EQUAL 0)
  message(FATAL_ERROR "the expected logs should be valid, exit ${Rc}:\n${Out}${Err}")
endif()

# A night whose second record is damaged and whose last line was cut by a power cut.
string(ASCII 13 Cr)
string(ASCII 10 Lf)
set(Eol "${Cr}${Lf}")
file(WRITE ${WORK_DIR}/somni.out
     "# 3 22: 0: 0 Button Pressed${Eol} 57 12     34  2:05:09${Eol}#   22:10: 0 Alarm On${Eol} 57 1")
execute_process(COMMAND ${CHECK} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE Rc
                OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Rc EQUAL 1)
  message(FATAL_ERROR "a damaged somni.out should give exit 1, got ${Rc}:\n${Out}${Err}")
endif()
if(NOT Out MATCHES "^somni.out:2: [^\n]+\nsomni.out:4: last line cut short[^\n]+\n$")
  message(FATAL_ERROR "unexpected report for the damaged log:\n${Out}")
endif()

execute_process(COMMAND ${CHECK} ${WORK_DIR}/missing.out RESULT_VARIABLE Rc
                OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
if(NOT Rc EQUAL 2 OR NOT Err MATCHES "missing.out: no such file")
  message(FATAL_ERROR "a missing file should give exit 2 and a message, got ${Rc}:\n${Err}")
endif()

# Many bad lines: the first hundred listed, then one line with the count of the rest; exactly as
# many bad lines as are listed: every one listed and no count line.
function(check_blank_lines Name Count Want_Tail)
  string(REPEAT "${Eol}" ${Count} Blank_Lines)
  file(WRITE ${WORK_DIR}/${Name} "# 3 22: 0: 0 Button Pressed${Eol}${Blank_Lines}")
  execute_process(COMMAND ${CHECK} ${Name} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE Rc
                  OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  string(REGEX MATCHALL "${Name}:[0-9]+: empty line\n" Listed "${Out}")
  list(LENGTH Listed Listed_Count)
  if(NOT Rc EQUAL 1 OR NOT Listed_Count EQUAL 100 OR NOT Out MATCHES "${Name}:101: empty line\n"
     OR NOT Out MATCHES "${Want_Tail}")
    message(FATAL_ERROR "${Count} empty lines: exit ${Rc}, ${Listed_Count} listed:\n${Out}${Err}")
  endif()
endfunction()
check_blank_lines(blank.out 250 "\nblank.out: 150 more bad lines not listed \\(250 of 251 lines bad\\)\n$")
check_blank_lines(one_more.out 101 "\none_more.out: 1 more bad line not listed \\(101 of 102 lines bad\\)\n$")
check_blank_lines(hundred.out 100 "hundred.out:101: empty line\n$")
