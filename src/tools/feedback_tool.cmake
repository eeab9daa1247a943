# feedback_tool: the feedback component's diagnostic command line, beside the application.
add_executable(feedback_tool ${CMAKE_CURRENT_LIST_DIR}/feedback_tool.cpp)
target_link_libraries(feedback_tool PRIVATE feedback)
set_target_properties(feedback_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRULEN_DIST})
