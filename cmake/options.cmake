# The warnings of every target, and the compiler options shared by every
# target of the project.
add_library(kelm_warnings INTERFACE)
target_compile_options(kelm_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(KELM_WERROR)
  target_compile_options(kelm_warnings INTERFACE -Werror)
endif()
add_library(kelm_options INTERFACE)
target_link_libraries(kelm_options INTERFACE kelm_warnings)
if(KELM_SANITIZE)
  target_compile_options(kelm_options INTERFACE -fsanitize=${KELM_SANITIZE} -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(kelm_options INTERFACE -fsanitize=${KELM_SANITIZE})
endif()

# libstdc++ 12 hides std::expected from clang, whose concepts macro lags
# behind what it implements; the fuzz build (clang 16) states the level.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(kelm_options INTERFACE -Wno-macro-redefined -D__cpp_concepts=202002L)
endif()
if(KELM_FUZZ)
  target_compile_options(kelm_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
