# lexo_cli: any bridge method of the study application without a window.
add_executable(lexo_cli ${CMAKE_CURRENT_LIST_DIR}/lexo_cli.cpp)
target_link_libraries(lexo_cli PRIVATE lexo)
# The feedback component, the desktop calls and the workbook reader and writer come from
# modules in _internal on first use, so that a call which needs none of them starts without
# GMime, libcurl, GIO, libxlsxwriter, libarchive and expat.
set_target_properties(lexo_cli PROPERTIES MIRULEN_LOAD_ON_USE ON)
set_target_properties(lexo_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRULEN_DIST})
