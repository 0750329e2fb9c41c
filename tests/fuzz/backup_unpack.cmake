kelm_fuzz_target(backup_unpack SOURCES backup_unpack.cpp LIBS kelm_backup)
