# Third-party code of the Windows cross build, all from Debian's packages (nothing is
# downloaded): nlohmann/json (header-only, nlohmann-json3-dev), libgcrypt
# (libgcrypt-mingw-w64-dev), zlib (libz-mingw-w64-dev) and GoogleTest, built from the sources in
# the googletest package by the cross compiler.

# The build machine's header folder must not reach the cross compiler (its C library headers
# would shadow mingw's), so the JSON headers are copied into a folder of their own.
set(ORV_JSON_HEADERS /usr/include/nlohmann)
if(NOT EXISTS ${ORV_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found in ${ORV_JSON_HEADERS} (install nlohmann-json3-dev)")
endif()
set(ORV_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${ORV_JSON_HEADERS} DESTINATION ${ORV_THIRD_PARTY_INCLUDE})
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${ORV_THIRD_PARTY_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

find_library(ORV_GCRYPT NAMES libgcrypt.a REQUIRED)
find_library(ORV_GPG_ERROR NAMES libgpg-error.a REQUIRED)
find_path(ORV_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(orv_gcrypt INTERFACE)
target_include_directories(orv_gcrypt SYSTEM INTERFACE ${ORV_GCRYPT_INCLUDE})
# The static archives: a test program under wine then needs no DLL beside it.
target_link_libraries(orv_gcrypt INTERFACE ${ORV_GCRYPT} ${ORV_GPG_ERROR} ws2_32)


# GoogleTest and GoogleMock; their own build names them as find_package(GTest) does (GTest::gtest).
macro(orv_add_googletest)
  set(ORV_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest sources (googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORV_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()
