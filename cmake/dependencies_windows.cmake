# The Windows build's libraries, as scripts/windows-deps.sh built them (static
# archives under KELM_WINDOWS_DEPS), under the target names the Linux build
# uses. The system itself does what OpenSSL and libuuid do on Linux.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(PkgConfig::ZLIB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::ZLIB INTERFACE ZLIB::ZLIB)
find_package(libzip REQUIRED CONFIG)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)

add_library(PkgConfig::LIBDEFLATE INTERFACE IMPORTED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
target_link_libraries(PkgConfig::LIBDEFLATE INTERFACE ${LIBDEFLATE_LIBRARY})
target_include_directories(PkgConfig::LIBDEFLATE INTERFACE ${LIBDEFLATE_INCLUDE_DIR})

# The encoder and the decoder share Brotli's common part, which comes last.
add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
foreach(part enc dec common)
  find_library(BROTLI_${part}_LIBRARY brotli${part} REQUIRED)
  target_link_libraries(PkgConfig::BROTLI INTERFACE ${BROTLI_${part}_LIBRARY})
endforeach()
find_path(BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
target_include_directories(PkgConfig::BROTLI INTERFACE ${BROTLI_INCLUDE_DIR})
