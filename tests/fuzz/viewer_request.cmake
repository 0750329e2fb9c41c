kelm_fuzz_target(viewer_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/viewer_request_fuzz.cpp
                 LIBS kelm_documents kelm_backend_headless)
