#include "url/idna_lookup.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace orv::url::detail {
namespace {

using platform::windows_backend::narrow;
using platform::windows_backend::widen;

std::optional<std::wstring> idn_to_ascii(const std::wstring& text) {
  const int size = ::IdnToAscii(0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<size_t>(size), L'\0');
  if (::IdnToAscii(0, text.data(), static_cast<int>(text.size()), ascii.data(), size) != size) {
    return std::nullopt;
  }
  return ascii;
}

// IdnToAscii has one processing. Where it is transitional (it maps U+00DF to "ss"), a
// non-transitional lookup of text with a deviation character cannot be left to it.
bool library_is_transitional() {
  static const bool transitional = idn_to_ascii(L"\u00DF") == std::wstring(L"ss");
  return transitional;
}

// The characters this needs are all in the Basic Multilingual Plane: UTF-16 units will do.
bool has_deviation(std::wstring_view text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) {
    return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D;
  });
}

bool is_label_separator(wchar_t c) {
  return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

bool starts_with_ace_prefix(std::wstring_view label) {
  if (label.size() < 4) return false;
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  return lower(label[0]) == L'x' && lower(label[1]) == L'n' && label[2] == L'-' && label[3] == L'-';
}

enum class ALabels { None, Ascii, NotAscii };

// IdnToAscii passes "xn--" labels through without decoding them.
ALabels a_labels(std::wstring_view text) {
  ALabels found = ALabels::None;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_label_separator(text[i])) continue;
    const std::wstring_view label = text.substr(start, i - start);
    if (starts_with_ace_prefix(label)) {
      if (std::any_of(label.begin(), label.end(), [](wchar_t c) { return c >= 0x80; })) {
        return ALabels::NotAscii;
      }
      found = ALabels::Ascii;
    }
    start = i + 1;
  }
  return found;
}

}  // namespace

// Refusals are not told apart by IdnToAscii, so each one goes to the permissive mapping, which
// checks each code point again on its own; so do lookups the library would get wrong: text
// with "xn--" labels (whose decoded form must be checked) and, on a transitional library,
// non-transitional lookups of text with a deviation character.
IdnaLookup idna_lookup(std::string_view text, IdnaProcessing processing) {
  const std::wstring wide = widen(text);
  IdnaLookup lookup;
  switch (a_labels(wide)) {
    case ALabels::NotAscii:
      return lookup;  // an "xn--" label must be ASCII
    case ALabels::Ascii:
      lookup.refused_by_idna2008_only = true;
      return lookup;
    case ALabels::None:
      break;
  }
  if (processing == IdnaProcessing::Nontransitional && has_deviation(wide) &&
      library_is_transitional()) {
    lookup.refused_by_idna2008_only = true;
    return lookup;
  }
  auto ascii = idn_to_ascii(wide);
  if (!ascii) {
    lookup.refused_by_idna2008_only = true;
    return lookup;
  }
  std::transform(ascii->begin(), ascii->end(), ascii->begin(),
                 [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; });
  lookup.ascii = narrow(*ascii);
  return lookup;
}

}  // namespace orv::url::detail
