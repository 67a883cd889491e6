#include "url/idna_lookup.hpp"

#include <idn2.h>

#include <cstdint>

namespace orv::url::detail {
namespace {

// libidn2 applies IDNA2008 rules on top of UTS #46 in non-transitional mode: it refuses
// symbols such as U+2665, CONTEXTO characters, hyphens in the third and fourth places or at
// either end, and labels longer than 63 bytes.
bool refused_by_idna2008_only(int rc) {
  switch (rc) {
    case IDN2_DISALLOWED:
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTO_NO_RULE:
      return true;
    default:
      return false;
  }
}

}  // namespace

IdnaLookup idna_lookup(std::string_view text, IdnaProcessing processing) {
  const std::string terminated(text);
  const int flags =
      processing == IdnaProcessing::Transitional ? IDN2_TRANSITIONAL : IDN2_NONTRANSITIONAL;
  uint8_t* result = nullptr;
  const int rc =
      idn2_lookup_u8(reinterpret_cast<const uint8_t*>(terminated.c_str()), &result, flags);
  IdnaLookup lookup;
  if (rc == IDN2_OK) {
    lookup.ascii = reinterpret_cast<const char*>(result);
  } else {
    lookup.refused_by_idna2008_only = refused_by_idna2008_only(rc);
  }
  idn2_free(result);
  return lookup;
}

}  // namespace orv::url::detail
