#include "platform/idna_lookup.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace orv::url::detail {

// Windows' IdnToAscii (IDNA2008 with the UTS #46 mapping) has one processing and one error for
// every refusal, so a refusal is always handed to the permissive mapping, which checks each
// code point again on its own.
IdnaLookup idna_lookup(std::string_view text, IdnaProcessing) {
  using platform::windows_backend::narrow;
  using platform::windows_backend::widen;
  const std::wstring wide = widen(text);
  IdnaLookup lookup;
  const int size = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) {
    lookup.refused_by_idna2008_only = true;
    return lookup;
  }
  std::wstring ascii(static_cast<size_t>(size), L'\0');
  if (::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), size) != size) {
    lookup.refused_by_idna2008_only = true;
    return lookup;
  }
  std::transform(ascii.begin(), ascii.end(), ascii.begin(),
                 [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; });
  lookup.ascii = narrow(ascii);
  return lookup;
}

}  // namespace orv::url::detail
