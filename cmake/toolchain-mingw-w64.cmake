# Cross-compiles for 64-bit Windows with mingw-w64 (the POSIX thread variant,
# whose libstdc++ has std::thread) and links everything statically, so the
# executables need no DLL beside them. Test programs run under wine.
#
# KELM_WINDOWS_DEPS names the folder where scripts/windows-deps.sh installed
# the third-party libraries built for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELM_MINGW_TRIPLE}-windres)

# libstdc++, libgcc and winpthreads go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELM_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${KELM_MINGW_TRIPLE})
if(KELM_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KELM_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: an import library would make the program need a DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# CTest and test discovery start the Windows programs through wine, with a
# wine prefix of the build folder's own: build/wine-run <program> [args...].
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${CMAKE_CROSSCOMPILING_EMULATOR}
     "#!/bin/sh\nexec '${CMAKE_CURRENT_LIST_DIR}/wine-run.sh' '${CMAKE_BINARY_DIR}/wine' \"$@\"\n")
file(CHMOD ${CMAKE_CROSSCOMPILING_EMULATOR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
