kelm_fuzz_target(folder_request SOURCES folder_request.cpp LIBS kelm_backup)
