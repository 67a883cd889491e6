# WHATWG URL parsing, percent- and form-encoding, and the URL patterns of capabilities.
# Portable: no GTK/GLib; international domain names go through the platform's IDNA library.
add_library(orv_url STATIC
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_parser_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_idna.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_punycode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/percent_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_urlencoded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern.cpp
)
target_include_directories(orv_url PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orv_url PRIVATE orv_platform_primitives)
