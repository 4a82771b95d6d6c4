# somnilumina-tune as a program: a small table, and bad input (exit 2, one line naming the
# file and line, no table).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPEAT "110\n111\n" 2000 Quiet)
file(WRITE ${WORK_DIR}/quiet.txt "# recorded from 23:30:00\n${Quiet}")
file(WRITE ${WORK_DIR}/junk.txt "110\n111\nxyz\n110\n")

function(run_tune Expect_Rc)
  execute_process(COMMAND ${TUNE} ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE Rc
                  OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  if(NOT Rc EQUAL ${Expect_Rc})
    message(FATAL_ERROR "somnilumina-tune ${ARGN}: exit ${Rc}, not ${Expect_Rc}\n${Out}${Err}")
  endif()
  set(Out "${Out}" PARENT_SCOPE)
  set(Err "${Err}" PARENT_SCOPE)
endfunction()

run_tune(0 quiet.txt --grid "Rem_Threshold=2/3,Flash_Duration=200,Led_Delay=100" --csv)
string(REGEX MATCHALL "\n" Lines "${Out}")
list(LENGTH Lines Count)
if(NOT Count EQUAL 3 OR NOT Out MATCHES "\n2,200,100,300,3,400,200,,,,,,,,,,,no,")
  message(FATAL_ERROR "expected a header and two rows not allowed:\n${Out}")
endif()
# A quiet recording cues nothing: no row has a hit, so none is recommended.
run_tune(0 quiet.txt --grid "Rem_Threshold=2" --rem 23:30-23:31)
if(NOT Out MATCHES "^No recommendation: no combination cues a REM period" OR NOT Out MATCHES "in_REM out_REM"
   OR NOT Out MATCHES "\n +1 +0 +0 +0 +0.00 +0 +0 +0 +-  -; -\n")
  message(FATAL_ERROR "a quiet recording should give no detections:\n${Out}")
endif()
if(Out MATCHES "Note: no REM period")
  message(FATAL_ERROR "a REM period within the recording is no cause for a note:\n${Out}")
endif()
# REM periods the recording never reaches: the table says no row can cue one.
run_tune(0 quiet.txt --grid "Rem_Threshold=2" --rem 1:00-1:30)
if(NOT Out MATCHES "^No recommendation: no REM period lies within the recording"
   OR NOT Out MATCHES "\nNote: no REM period lies within the recording \\(23:30:00 to 23:30:40\\)")
  message(FATAL_ERROR "REM periods outside the recording should be noted:\n${Out}")
endif()

foreach(Case "junk.txt:junk.txt:3: not a sensor value"
             "missing.txt:missing.txt: cannot open: No such file or directory")
  string(FIND "${Case}" ":" Colon)
  string(SUBSTRING "${Case}" 0 ${Colon} File)
  math(EXPR Colon "${Colon} + 1")
  string(SUBSTRING "${Case}" ${Colon} -1 Want)
  run_tune(2 ${File})
  if(NOT Err MATCHES "^somnilumina-tune: ${Want}[^\n]*\n$" OR NOT Out STREQUAL "")
    message(FATAL_ERROR "${File}: wanted one line '${Want}' and no table, got:\n${Out}${Err}")
  endif()
endforeach()
run_tune(2 quiet.txt --grid "Threshold=3")
# Refused at once, before anything runs, with one line that says what is wrong.
foreach(Case "--grid;Rem_Threshold=9223372036854775807;Rem_Threshold 9223372036854775807 is not from"
             "--rem;3:10-2:50;--rem: '3:10-2:50' ends before it starts"
             "--answer;0;--answer needs seconds above 0"
             "--script-for;Rem_Threshold=2/3;--script-for: one value for Rem_Threshold")
  list(GET Case 0 Option)
  list(GET Case 1 Value)
  list(GET Case 2 Want)
  run_tune(2 quiet.txt ${Option} ${Value})
  string(FIND "${Err}" "${Want}" Found)
  if(Found EQUAL -1 OR NOT Out STREQUAL "")
    message(FATAL_ERROR "${Option} ${Value}: wanted '${Want}' and no table, got:\n${Out}${Err}")
  endif()
endforeach()
# An argument's control bytes reach the terminal escaped.
string(ASCII 27 Esc)
run_tune(2 quiet.txt --grid "Rem${Esc}=3")
if(NOT Err MATCHES "unknown setting 'Rem\\\\x1B'" OR Err MATCHES "${Esc}")
  message(FATAL_ERROR "the escape byte was not escaped:\n${Err}")
endif()
# A recording whose path a script's line cannot hold is refused by --script-for, escaped.
file(WRITE "${WORK_DIR}/bad${Esc}name.txt" "${Quiet}")
run_tune(2 "bad${Esc}name.txt" --script-for Rem_Threshold=3)
if(NOT Err MATCHES "cannot stand on a script's line" OR Err MATCHES "${Esc}" OR NOT Out STREQUAL "")
  message(FATAL_ERROR "--script-for on a path with a control byte:\n${Out}${Err}")
endif()
run_tune(0 quiet.txt --script-for Rem_Threshold=3 --answer 7.25)
if(NOT Out MATCHES "\nsensor 0 file /[^\n]*/quiet.txt\n" OR NOT Out MATCHES "\nanswer 7.25 0.5\n"
   OR NOT Out MATCHES "\nstart 23:30:00.00\n" OR NOT Out MATCHES "\nend 40\n")
  message(FATAL_ERROR "the script for one combination:\n${Out}")
endif()
# Without --rem the first line says that counts alone cannot rank.
run_tune(0 quiet.txt --grid "Rem_Threshold=2/3" --answer never)
if(NOT Out MATCHES "^No recommendation: without --rem" OR NOT Out MATCHES "the alarm never answered")
  message(FATAL_ERROR "no ranking without --rem:\n${Out}")
endif()
run_tune(2 quiet.txt --rem "nonsense.csv")

# Several nights: --night REC --rem PERIODS each, or a nights file; each night's recording and
# periods are checked before anything runs, and a bad one is named where it was given.
file(MAKE_DIRECTORY ${WORK_DIR}/nights)
file(WRITE ${WORK_DIR}/nights/late.txt "# start 1:00:00.00\n${Quiet}")
file(WRITE ${WORK_DIR}/nights/list.txt "# two nights\n../quiet.txt 23:30-23:31\nlate.txt 1:00-1:00:20\n")
run_tune(0 --night quiet.txt --rem 23:30-23:31 --night nights/late.txt --rem 1:00-1:00:20
         --grid "Rem_Threshold=2/3")
set(Night_Table "${Out}")
if(NOT Out MATCHES "\nNight 2: nights/late.txt, from 01:00:00, 0.01 hours, 1 REM period\n"
   OR NOT Out MATCHES " n1     n2\n" OR NOT Out MATCHES "\n +1= +2 +0 +0 +0 +0.00 +0 +0 +0 +- +0/1 +0/1\n")
  message(FATAL_ERROR "two nights, a column each:\n${Out}")
endif()
# A night whose periods its recording never reaches: noted, and none of them counts, neither in
# its column nor in the totals.
run_tune(0 --night quiet.txt --rem 23:30-23:31 --night nights/late.txt --rem 12:00-12:10
         --grid "Rem_Threshold=2/3")
if(NOT Out MATCHES "\nNight 2: nights/late.txt, from 01:00:00, 0.01 hours, 0 REM periods\n"
   OR NOT Out MATCHES "\nREM periods: 1 on 2 nights;"
   OR NOT Out MATCHES "\n +1= +2 +0 +0 +0 +0.00 +0 +0 +0 +- +0/1 +0/0\n"
   OR NOT Out MATCHES "\nNote: night 2 \\(nights/late.txt\\): no REM period lies within its recording")
  message(FATAL_ERROR "REM periods outside night 2's recording were counted:\n${Out}")
endif()
run_tune(0 --night quiet.txt --rem 23:30-23:31 --night nights/late.txt --rem 12:00-12:10
         --grid "Rem_Threshold=2" --csv)
if(NOT Out MATCHES "\n1,quiet.txt,2,180,30,300,3,400,200,0,0,0,1,"
   OR NOT Out MATCHES "\n2,nights/late.txt,2,180,30,300,3,400,200,0,0,0,0,")
  message(FATAL_ERROR "a CSV row counts only the periods within its night:\n${Out}")
endif()
run_tune(0 --nights nights/list.txt --grid "Rem_Threshold=2/3")
string(REPLACE "nights/late.txt" "nights/late.txt" Same "${Out}")
string(REGEX REPLACE "Night 1: [^,]*," "Night 1: X," A "${Out}")
string(REGEX REPLACE "Night 1: [^,]*," "Night 1: X," B "${Night_Table}")
if(NOT A STREQUAL B)
  message(FATAL_ERROR "the nights file should give the table of the same --night pairs:\n${Out}\n${Night_Table}")
endif()
run_tune(0 --night quiet.txt --rem 23:30-23:31 --night nights/late.txt --rem 1:00-1:00:20
         --grid "Rem_Threshold=2/3" --csv)
if(NOT Out MATCHES "^night,recording,Rem_Threshold," OR NOT Out MATCHES "\n2,nights/late.txt,3,180,")
  message(FATAL_ERROR "a CSV row a night and combination:\n${Out}")
endif()
foreach(Case "--night;quiet.txt;--night;late.txt;--rem;1:00-1:30;no --rem PERIODS for it before the next --night"
             "--night;quiet.txt;no --rem PERIODS for it"
             "quiet.txt;--night;quiet.txt;--rem;23:30-23:31;not both"
             "--night;quiet.txt;--rem;23:30-23:31;--night;junk.txt;--rem;1:00-1:30;--night 2: junk.txt:3: not a sensor value"
             "--night;quiet.txt;--rem;23:30-23:31;--night;quiet.txt;--rem;3:10-2:50;--night 2: --rem: '3:10-2:50' ends before it starts"
             "--nights;nights/missing.txt;missing.txt"
             "--night;quiet.txt;--rem;23:30-23:31;--start;22:00:00;each takes its own '# start'")
  set(Args ${Case})
  list(POP_BACK Args Want)
  run_tune(2 ${Args})
  string(FIND "${Err}" "${Want}" Found)
  if(Found EQUAL -1 OR NOT Out STREQUAL "")
    message(FATAL_ERROR "${Args}: wanted '${Want}' and no table, got:\n${Out}${Err}")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/nights/bad.txt "late.txt 1:00-1:00:20\nlate.txt 25:00-26:00\n")
run_tune(2 --nights nights/bad.txt)
if(NOT Err MATCHES "nights/bad.txt:2: ")
  message(FATAL_ERROR "a bad night of a nights file is named by its line:\n${Err}")
endif()

# A recording too short to enter the settings, and a combination parameter entry refuses.
string(REPEAT "110\n" 61 Short)
file(WRITE ${WORK_DIR}/short.txt "${Short}")
run_tune(2 short.txt --grid "Rem_Threshold=2/3")
if(NOT Err MATCHES "short.txt: 61 samples is too short: a replay needs at least 62")
  message(FATAL_ERROR "a recording too short for the settings' entry:\n${Err}")
endif()
run_tune(2 quiet.txt --script-for Flash_Duration=300)
if(NOT Err MATCHES "--script-for: Flash_Duration=300 is not allowed: Flash_Duration \\+ Led_Delay \\(330\\) is not less than Min_Rem_Interval \\(300\\)"
   OR NOT Out STREQUAL "")
  message(FATAL_ERROR "--script-for a combination that parameter entry refuses:\n${Out}${Err}")
endif()
run_tune(2)
if(NOT Out STREQUAL "")
  message(FATAL_ERROR "bad input printed a table:\n${Out}")
endif()

# --help: the --grid option's text comes from the settings table, filled to the help's width.
run_tune(0 --help)
string(REGEX REPLACE "[ \n]+" " " Flat "${Out}")
foreach(Expected
        "where NAME is Rem_Threshold, Flash_Duration, Led_Delay, Min_Rem_Interval, Alarm_Count, Alarm_Frequency or Flash_Delay (any case)"
        "keeps its default (3 180 30 300 3 400 200)."
        "range (Alarm_Frequency and Flash_Delay 0 to 65535, the others -32768 to 32767); at most 100000 combinations."
        "Default grid: Rem_Threshold=2-6, Led_Delay=10/30/60, Min_Rem_Interval=300/450/600 (45 combinations,"
        "A combination whose Flash_Duration + Led_Delay is not less than its Min_Rem_Interval would be refused")
  string(FIND "${Flat}" "${Expected}" At)
  if(At LESS 0)
    message(FATAL_ERROR "--help lacks '${Expected}':\n${Out}")
  endif()
endforeach()
string(REPEAT "[^\n]" 87 Wider)
string(REGEX MATCH "${Wider}[^\n]*" Too_Long "${Out}")
if(Too_Long)
  message(FATAL_ERROR "--help has a line wider than 86 columns: ${Too_Long}")
endif()
