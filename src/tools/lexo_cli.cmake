# lexo_cli: any bridge method of the study application without a window.
add_executable(lexo_cli ${CMAKE_CURRENT_LIST_DIR}/lexo_cli.cpp)
target_link_libraries(lexo_cli PRIVATE lexo)
# The feedback component and the desktop calls come from modules in _internal on first use,
# so that a call which needs neither starts without GMime, libcurl and GIO.
set_target_properties(lexo_cli PROPERTIES MIRULEN_LOAD_ON_USE ON)
set_target_properties(lexo_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRULEN_DIST})
