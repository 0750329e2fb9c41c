kelm_fuzz_target(request_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_line_fuzz.cpp
                 LIBS kelm_headless_lines)
