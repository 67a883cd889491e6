# The primitives the portable platform code rests on, over Windows' own API where it has them:
# random bytes and SHA-256 (bcrypt), international domain names (IdnToAscii), crash-safe and
# never-replacing file steps (MoveFileExW, CreateFileW). Ed25519 and BLAKE2b, which Windows
# lacks, come from libgcrypt.
add_library(orv_platform_primitives STATIC
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exclusive_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idna_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_text.cpp
)
target_include_directories(orv_platform_primitives PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(orv_platform_primitives PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(orv_platform_primitives PRIVATE orv_gcrypt bcrypt normaliz)
