kelm_fuzz_target(sql_statement SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql_statement_fuzz.cpp LIBS kelm_sql)
