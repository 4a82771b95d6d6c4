# somnilumina-check: tries the goggle devices (joystick, parallel port, audio) before bed.
add_executable(somnilumina-check ${CMAKE_CURRENT_LIST_DIR}/somnilumina_check.cpp)
target_link_libraries(somnilumina-check PRIVATE somni_host somni_devices somni_warnings)
