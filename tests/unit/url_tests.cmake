# URL parsing, form-encoding, URL patterns and the panel address rules. Built on their own,
# without the core library, so they stay quick to build and run.
orv_unit_test(url_tests
  SOURCES
    url_wpt_test.cpp
    url_test.cpp
    url_pattern_test.cpp
    form_urlencoded_test.cpp
  LIBS orv_url nlohmann_json::nlohmann_json)
# The entries the platform's IDNA library is known to map differently.
target_compile_definitions(url_tests PRIVATE
  ORV_IDNA_DIFFERENCES="url_idna_differences_${ORV_PLATFORM}.inc")

orv_unit_test(server_address_tests
  SOURCES
    server_address_test.cpp
    ${PROJECT_SOURCE_DIR}/src/core/server_address.cpp
    ${PROJECT_SOURCE_DIR}/src/core/text.cpp
  LIBS orv_url)
