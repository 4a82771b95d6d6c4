# The morning-after tools: they read the log (nightlog/) and replay recordings through the
# monitor on the simulated PC.
add_subdirectory(${PROJECT_SOURCE_DIR}/nightlog ${PROJECT_BINARY_DIR}/nightlog)

add_executable(somnilumina-logcheck somnilumina_logcheck.cpp)
target_link_libraries(somnilumina-logcheck PRIVATE somni_nightlog somni_base somni_warnings)

add_executable(somnilumina-tune somnilumina_tune.cpp)
target_link_libraries(somnilumina-tune PRIVATE somni_tune somni_base somni_warnings)

add_executable(somnilumina-report somnilumina_report.cpp)
target_link_libraries(somnilumina-report PRIVATE somni_report somni_base somni_warnings)
