# Compiler options shared by every target of the project.
add_library(kelm_options INTERFACE)
target_compile_options(kelm_options INTERFACE -Wall -Wextra -Wpedantic)
if(KELM_WERROR)
  target_compile_options(kelm_options INTERFACE -Werror)
endif()
if(KELM_SANITIZE)
  target_compile_options(kelm_options INTERFACE -fsanitize=${KELM_SANITIZE} -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(kelm_options INTERFACE -fsanitize=${KELM_SANITIZE})
endif()
