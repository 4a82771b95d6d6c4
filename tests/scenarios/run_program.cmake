# Runs somnilumina-sim on scripts/NAME.script in a fresh WORK_DIR and compares somni.out and the
# devices file with expected/NAME.out and expected/NAME.devices, byte for byte.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${SIM} --script ${SCENARIO_DIR}/scripts/${NAME}.script
                        --devices ${WORK_DIR}/${NAME}.devices --log-dir ${WORK_DIR}
                OUTPUT_FILE ${WORK_DIR}/transcript.txt
                RESULT_VARIABLE Exit_Code)
if(NOT Exit_Code EQUAL 0)
  message(FATAL_ERROR "somnilumina-sim ended with ${Exit_Code}")
endif()
foreach(Pair "somni.out;${NAME}.out" "${NAME}.devices;${NAME}.devices")
  list(GET Pair 0 Got)
  list(GET Pair 1 Expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${Got}
                          ${SCENARIO_DIR}/expected/${Expected}
                  RESULT_VARIABLE Differs)
  if(NOT Differs EQUAL 0)
    message(FATAL_ERROR "${WORK_DIR}/${Got} differs from expected/${Expected}")
  endif()
endforeach()
