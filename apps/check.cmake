# somnilumina-check: tries the goggle devices (joystick, parallel port, audio) before bed, or
# records the sensor beside the monitor. Its code is in checker/.
add_subdirectory(${PROJECT_SOURCE_DIR}/checker ${PROJECT_BINARY_DIR}/checker)
add_executable(somnilumina-check ${CMAKE_CURRENT_LIST_DIR}/somnilumina_check.cpp)
target_link_libraries(somnilumina-check PRIVATE somni_checker somni_base somni_warnings)
