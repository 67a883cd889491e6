#include "url/form_urlencoded.hpp"

#include <algorithm>

#include "url/percent_encoding.hpp"
#include "url/url_utf8.hpp"

namespace orv::url {
namespace {

std::string decode_component(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return detail::to_valid_utf8(percent_decode(spaced));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('&', start);
    if (end == input.npos) end = input.size();
    const std::string_view sequence = input.substr(start, end - start);
    if (!sequence.empty()) {
      const size_t equals = sequence.find('=');
      const std::string_view name = sequence.substr(0, equals);
      const std::string_view value =
          equals == sequence.npos ? std::string_view() : sequence.substr(equals + 1);
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    append_percent_encoded(out, detail::to_valid_utf8(name), PercentEncodeSet::FormUrlencoded,
                           true);
    out.push_back('=');
    append_percent_encoded(out, detail::to_valid_utf8(value), PercentEncodeSet::FormUrlencoded,
                           true);
  }
  return out;
}

}  // namespace orv::url
