# Runs somnilumina-report on a log of two nights (a purge, a damaged line, records across
# midnight, the second cut short by a power cut) and on bad input.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/long)
string(ASCII 13 Cr)
string(ASCII 10 Lf)
set(E "${Cr}${Lf}")
file(WRITE ${WORK_DIR}/somni.out
  "# File Purged, Limits Are: 3 180 30 300 3${E}"
  "# 3 23:50: 0 Button Pressed${E}"
  " 57 12     34 23:55:10${E}"
  "#   23:58: 0 REM Detected, Event Queued${E}"
  "#   23:58:30 Queued REM Detection Processed, LEDs ON${E}"
  "#    0: 1:30 Alarm On${E}"
  "# 4  0: 1:55 Button Pressed${E}"
  "garbage${E}"
  "# 0  0:20: 0 File Closed${E}"
  "# 3 22: 0: 0 Button Pressed${E}"
  "#   22:10: 0 New Limits Are:${E}"
  "#   REM threshold =  5${E}"
  "#   Flash Duration = 120${E}"
  "#   Time between REM detection & LED activations =  20${E}"
  "#   Minimum time between REM detections = 450${E}"
  "#   Number of REM detections before turning on alarm =  2${E}"
  "#   Alarm Frequency =  800${E}"
  "#   Flash Delay =  100${E}"
  "#   22:20: 0 REM Detected, Event Queued${E}"
  " 57 1")

function(run_report Expect_Rc)
  execute_process(COMMAND ${REPORT} ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE Rc
                  OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
  if(NOT Rc EQUAL ${Expect_Rc})
    message(FATAL_ERROR "somnilumina-report ${ARGN}: exit ${Rc}, not ${Expect_Rc}\n${Out}${Err}")
  endif()
  set(Out "${Out}" PARENT_SCOPE)
  set(Err "${Err}" PARENT_SCOPE)
endfunction()

function(expect_magic File Magic)
  file(READ ${WORK_DIR}/${File} Head LIMIT 8 HEX)
  if(NOT Head MATCHES "^${Magic}")
    message(FATAL_ERROR "${File} does not begin as it should (${Head})")
  endif()
endfunction()

# Every night, one file each; the summary has both nights and the unreadable lines.
run_report(0 -o all.png)
expect_magic(all-1.png 89504e47)
expect_magic(all-2.png 89504e47)
foreach(Want "Night 1 \\(lines 1-9\\)" "length +0:30:00" "alarm to press, median +25 s"
        "line 8: not one of the six record kinds" "Night 2 \\(lines 10-20\\)"
        "no close record" "from 22:10:00 \\(line 11\\): 5 120 20 450 2 800 100"
        "line 20: last line cut short")
  if(NOT Out MATCHES "${Want}")
    message(FATAL_ERROR "the summary lacks '${Want}':\n${Out}")
  endif()
endforeach()

# One night by number, as SVG and as PDF.
run_report(0 somni.out --night 2 -o two.svg)
expect_magic(two.svg 3c3f786d6c)  # <?xml
run_report(0 --night 1 -o one.pdf)
expect_magic(one.pdf 25504446)    # %PDF
if(EXISTS ${WORK_DIR}/one-1.pdf OR NOT EXISTS ${WORK_DIR}/one.pdf)
  message(FATAL_ERROR "--night should write the named file itself")
endif()

# Bad input: a message, exit 2, no picture.
file(WRITE ${WORK_DIR}/empty.out "")
file(WRITE ${WORK_DIR}/letter.txt "Dear sleeper,${Lf}good night.${Lf}")
foreach(Case "missing.out:no such file" "empty.out:empty log" "letter.txt:letter.txt:1: not a somni.out")
  string(REPLACE ":" ";" Parts "${Case}")
  list(GET Parts 0 Log)
  list(SUBLIST Parts 1 -1 Rest)
  string(REPLACE ";" ":" Want "${Rest}")
  run_report(2 ${Log} -o bad.png)
  if(NOT Err MATCHES "${Want}" OR EXISTS ${WORK_DIR}/bad.png)
    message(FATAL_ERROR "${Log}: wanted '${Want}' and no picture, got: ${Err}")
  endif()
endforeach()
run_report(2 --night 3 -o bad.png)
run_report(2 -o bad.gif)
if(EXISTS ${WORK_DIR}/bad.png OR EXISTS ${WORK_DIR}/bad.gif)
  message(FATAL_ERROR "a picture was written for bad input")
endif()

# The picture's name: never the log itself by any name, never a folder, a device or a name in
# a missing folder; each refused with one line before anything is drawn, the log unharmed.
file(READ ${WORK_DIR}/somni.out Log_Before HEX)
file(CREATE_LINK somni.out ${WORK_DIR}/log-link.svg SYMBOLIC)
file(CREATE_LINK ${WORK_DIR}/somni.out ${WORK_DIR}/log-hard.svg)
file(MAKE_DIRECTORY ${WORK_DIR}/folder.png)
execute_process(COMMAND mkfifo ${WORK_DIR}/pipe.png)
foreach(Case "somni.svg:is somni.svg, a file being read" "log-hard.svg:a file being read"
        "log-link.svg:a file being read" "folder.png:is a folder" "pipe.png:is a device or special"
        "/dev/null/x.png:/dev/null is not a folder" "/dev/zero:must end in" "nowhere/night.png:no folder nowhere")
  string(FIND "${Case}" ":" Colon)
  string(SUBSTRING "${Case}" 0 ${Colon} Name)
  math(EXPR After "${Colon} + 1")
  string(SUBSTRING "${Case}" ${After} -1 Want)
  if(Name STREQUAL "somni.svg")
    file(COPY_FILE ${WORK_DIR}/somni.out ${WORK_DIR}/somni.svg)
    run_report(2 somni.svg -o somni.svg)
    file(READ ${WORK_DIR}/somni.svg Svg_After HEX)
    if(NOT Svg_After STREQUAL Log_Before)
      message(FATAL_ERROR "the log named as its own picture was changed")
    endif()
  else()
    run_report(2 -o ${Name})
  endif()
  if(NOT Err MATCHES "${Want}")
    message(FATAL_ERROR "-o ${Name}: wanted '${Want}', got: ${Err}")
  endif()
  string(REGEX MATCHALL "\n" Lines "${Err}")
  list(LENGTH Lines Line_Count)
  if(NOT Line_Count EQUAL 1 OR NOT Out STREQUAL "")
    message(FATAL_ERROR "-o ${Name}: wanted one line and no summary, got:\n${Out}${Err}")
  endif()
endforeach()
file(READ ${WORK_DIR}/somni.out Log_After HEX)
if(NOT Log_After STREQUAL Log_Before)
  message(FATAL_ERROR "a refused picture name changed the log")
endif()

# A device by name: refused, never opened for writing.
if(EXISTS /dev/null)
  file(CREATE_LINK /dev/null ${WORK_DIR}/device.png SYMBOLIC)
  run_report(0 --night 1 -o device.png)
  if(IS_SYMLINK ${WORK_DIR}/device.png)
    message(FATAL_ERROR "the picture should replace the link device.png, not write through it")
  endif()
endif()

# A symbolic link as the picture's name is replaced by the picture; its target is untouched.
file(WRITE ${WORK_DIR}/target.txt "keep me")
file(CREATE_LINK target.txt ${WORK_DIR}/linked.png SYMBOLIC)
run_report(0 --night 1 -o linked.png)
file(READ ${WORK_DIR}/target.txt Target)
if(IS_SYMLINK ${WORK_DIR}/linked.png OR NOT Target STREQUAL "keep me")
  message(FATAL_ERROR "the link's target was written, or the link kept")
endif()
expect_magic(linked.png 89504e47)

# A full disk (here a file size limit of 8 blocks): the report says so and exits 1; the name
# keeps what it held, and no temporary file is left beside it. Every kind of picture.
find_program(Shell sh)
foreach(Type png svg pdf)
  file(WRITE ${WORK_DIR}/full.${Type} "before")
  execute_process(COMMAND ${Shell} -c "ulimit -f 8 && exec \"$0\" \"$@\"" ${REPORT}
                          --night 1 -o full.${Type}
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE Rc OUTPUT_VARIABLE Out
                  ERROR_VARIABLE Err)
  file(READ ${WORK_DIR}/full.${Type} Kept)
  file(GLOB Left_Over ${WORK_DIR}/.full.${Type}.*)
  if(NOT Rc EQUAL 1 OR NOT Err MATCHES "full.${Type}: cannot write" OR NOT Kept STREQUAL "before"
     OR Left_Over)
    message(FATAL_ERROR "full.${Type} on a full disk: exit ${Rc}, '${Err}', kept '${Kept}', "
                        "left ${Left_Over}")
  endif()
endforeach()

# Several nights: one that cannot be written leaves none of the others half done or renamed.
file(MAKE_DIRECTORY ${WORK_DIR}/many)
file(COPY_FILE ${WORK_DIR}/somni.out ${WORK_DIR}/many/somni.out)
file(MAKE_DIRECTORY ${WORK_DIR}/many/night-2.png)
execute_process(COMMAND ${REPORT} -o night.png WORKING_DIRECTORY ${WORK_DIR}/many
                RESULT_VARIABLE Rc OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
file(GLOB Made ${WORK_DIR}/many/night-1.png ${WORK_DIR}/many/.night*)
if(NOT Rc EQUAL 2 OR NOT Err MATCHES "night-2.png: is a folder" OR Made)
  message(FATAL_ERROR "a night that cannot be written: exit ${Rc}, '${Err}', left ${Made}")
endif()

# The last night by name, and a stretch of a night by clock time (across midnight).
run_report(0 --night last -o last.png)
expect_magic(last.png 89504e47)
if(NOT Out MATCHES "^Night 2 " OR Out MATCHES "Night 1 ")
  message(FATAL_ERROR "--night last should report night 2 alone:\n${Out}")
endif()
run_report(0 --night 1 --from 23:55 --to 0:05 -o stretch.png)
expect_magic(stretch.png 89504e47)
# A stretch that misses the night picked is refused; among every night it is said in the
# summary of the night it misses.
run_report(2 --night 1 --from 3:00 --to 4:00 -o outside.png)
if(NOT Err MATCHES "03:00:00 to 04:00:00 lies outside night 1 \\(23:50:00 to 00:20:00\\)"
   OR EXISTS ${WORK_DIR}/outside.png)
  message(FATAL_ERROR "a stretch outside the night should be refused:\n${Err}")
endif()
run_report(0 --from 23:55 --to 0:05 -o outside.png)
if(NOT Out MATCHES "23:55:00 to 00:05:00 lies outside this night: no picture")
  message(FATAL_ERROR "a stretch outside one of the nights should be said:\n${Out}")
endif()
# A stretch that misses every night draws nothing: refused, each night's summary still said.
run_report(2 --from 3:00 --to 4:00 -o outside.png)
if(NOT Err MATCHES "the stretch lies outside every night of .*somni.out; no picture was written"
   OR NOT Out MATCHES "lies outside this night: no picture" OR EXISTS ${WORK_DIR}/outside.png)
  message(FATAL_ERROR "a stretch outside every night should be refused:\n${Out}\n${Err}")
endif()
# Each time at its first instant at or after the night's start: on a night of 22:30 to 6:29,
# 23:00 to 1:00 is two hours and 5:00 to 2:00 ends before it begins.
file(WRITE ${WORK_DIR}/long/somni.out
  "# 3 22:30: 0 Button Pressed${E}"
  "#    3: 0: 0 REM Detected, Event Queued${E}"
  "#    3: 0:30 Queued REM Detection Processed, LEDs ON${E}"
  "#    3: 3:30 LEDs OFF${E}"
  "# 0  6:29: 0 File Closed${E}")
run_report(0 long/somni.out --from 23:00 --to 1:00 -o long/two_hours.png)
expect_magic(long/two_hours.png 89504e47)
# Refused, naming each time as placed: 22:25 lies before the night's start, so on the next day.
foreach(Case "5:00;2:00;--from 05:00:00 the next day and --to 02:00:00 the next day: the stretch ends before it begins in night 1"
             "22:25;23:00;--from 22:25:00 the next day and --to 23:00:00: the stretch ends before it begins in night 1")
  list(GET Case 0 From)
  list(GET Case 1 To)
  list(GET Case 2 Want)
  run_report(2 long/somni.out --from ${From} --to ${To} -o long/backwards.png)
  string(FIND "${Err}" "${Want}" Found)
  if(Found EQUAL -1 OR NOT Err MATCHES "a time before 22:30:00 falls on the next day; no picture was written\n"
     OR EXISTS ${WORK_DIR}/long/backwards.png)
    message(FATAL_ERROR "--from ${From} --to ${To}: wanted '${Want}', got:\n${Err}")
  endif()
endforeach()
# REM periods that miss the night are said per night; with none within, the summary says so.
run_report(0 long/somni.out --rem 2:50-3:10,7:00-7:30 -o long/rem.png)
if(NOT Err MATCHES "note: the REM period 07:00:00-07:30:00 lies outside night 1 \\(22:30:00 to 06:29:00\\)"
   OR NOT Out MATCHES "REM periods cued +1 of 1")
  message(FATAL_ERROR "a REM period outside the night should be said:\n${Out}${Err}")
endif()
run_report(0 long/somni.out --rem 7:00-7:30 -o long/rem.png)
if(NOT Err MATCHES "note: no REM period lies within night 1"
   OR NOT Out MATCHES "REM periods +none within the night" OR NOT Out MATCHES "cues outside REM +1")
  message(FATAL_ERROR "no REM period within the night should be said:\n${Out}${Err}")
endif()
run_report(2 --from 25:00 -o bad.png)
run_report(2 --night first -o bad.png)

# REM periods: the lane and the score, as tune scores them. Night 1's cue (detected 23:58:00,
# LEDs on 23:58:30) lies in the first stretch, not in the second.
run_report(0 --night 1 --rem 23:57-23:59,0:10-0:15 -o rem.png)
expect_magic(rem.png 89504e47)
if(NOT Out MATCHES "REM periods cued +1 of 2" OR NOT Out MATCHES "cues outside REM +0")
  message(FATAL_ERROR "the REM score is not in the summary:\n${Out}")
endif()
run_report(0 --night 1 --rem 23:59-0:10 -o rem.png)
if(NOT Out MATCHES "REM periods cued +0 of 1" OR NOT Out MATCHES "cues outside REM +1")
  message(FATAL_ERROR "a cue outside REM:\n${Out}")
endif()
run_report(2 --rem 1:00 -o bad.png)
if(EXISTS ${WORK_DIR}/bad.png)
  message(FATAL_ERROR "a bad --rem wrote a picture")
endif()

# The overview: one table row per night on stdout and one picture of them all. The rows are
# dated as the picture's: the last night's from the log file's time (it ended at 22:20 after
# 20 minutes, written at 22:25), the first not known.
execute_process(COMMAND touch -d "2026-03-14 22:25:00" somni.out WORKING_DIRECTORY ${WORK_DIR})
run_report(0 --overview -o week.svg)
expect_magic(week.svg 3c3f786d6c)
if(NOT Out MATCHES "\n    1  not known        23:50:00  00:20:00  0:30:00 +1 +1 +1 +2 +1\n"
   OR NOT Out MATCHES "\n    2  Sat 14 Mar 2026  22:00:00  22:20:00  0:20:00 +1 +0 +0 +1 +1  \\(cut short\\)\n"
   OR EXISTS ${WORK_DIR}/week-1.svg)
  message(FATAL_ERROR "the overview's table is not as it should be:\n${Out}")
endif()
run_report(2 --overview --night 1 -o bad.png)

# A recording drawn under a night: said when it does not overlap the night.
file(WRITE ${WORK_DIR}/rec.txt "# start 23:55:00.00\n120\n121\n122\n")
run_report(0 --night 1 --recording rec.txt -o rec.png)
if(Err MATCHES "does not overlap")
  message(FATAL_ERROR "a recording within the night was taken for another: ${Err}")
endif()
file(WRITE ${WORK_DIR}/rec.txt "# start 12:00:00.00\n120\n121\n122\n")
run_report(0 --night 1 --recording rec.txt -o rec.png)
if(NOT Err MATCHES "warning: the recording rec.txt \\(12:00:00 to 12:00:00\\) does not overlap night 1 \\(23:50:00 to 00:20:00\\)")
  message(FATAL_ERROR "no warning for a recording of another time: ${Err}")
endif()

# The date, when the recording gives it, in the picture's title.
file(WRITE ${WORK_DIR}/rec.txt "# start 23:55:00.00\n# date 2026-12-25\n120\n121\n122\n")
run_report(0 --night 1 --recording rec.txt -o rec.png)
expect_magic(rec.png 89504e47)
