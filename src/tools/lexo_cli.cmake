# lexo_cli: any bridge method of the study application without a window.
add_executable(lexo_cli ${CMAKE_CURRENT_LIST_DIR}/lexo_cli.cpp)
# The feedback component is loaded from _internal on the first feedback call.
target_link_libraries(lexo_cli PRIVATE lexo_methods lexo_feedback_loaded)
set_target_properties(lexo_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRULEN_DIST})
