kelm_fuzz_target(app_scheme SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_scheme_fuzz.cpp LIBS kelm_config)
