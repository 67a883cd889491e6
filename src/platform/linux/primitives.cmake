# The primitives the portable platform code rests on, over Linux's own libraries: random bytes
# (getrandom), hashes and signatures (libsodium), international domain names (libidn2) and
# crash-safe, never-replacing file steps (POSIX).
pkg_check_modules(ORV_SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(orv_platform_primitives STATIC
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exclusive_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idna_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_primitives.cpp
)
target_include_directories(orv_platform_primitives PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orv_platform_primitives PRIVATE PkgConfig::ORV_SODIUM PkgConfig::IDN2)
