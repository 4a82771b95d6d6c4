# The interactive mode of somnilumina-sim (a terminal, the F12 goggle button, the status bar),
# as a library so that its tests link the same code.
include_guard(GLOBAL)
add_library(somni_sim_interactive STATIC ${CMAKE_CURRENT_LIST_DIR}/sim_interactive.cpp)
target_link_libraries(somni_sim_interactive PUBLIC somni_sim somni_monitor PRIVATE somni_host
                      somni_warnings)
target_link_libraries(somnilumina-sim PRIVATE somni_sim_interactive)
