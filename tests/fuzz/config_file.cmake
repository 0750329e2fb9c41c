kelm_fuzz_target(config_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_file_fuzz.cpp LIBS kelm_data_dir)
