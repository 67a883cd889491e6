#pragma once

// The platform's IDNA library, as the domain-to-ASCII step of URL parsing uses it.

#include <optional>
#include <string>
#include <string_view>

namespace orv::url::detail {

enum class IdnaProcessing {
  // UTS #46 non-transitional processing with the IDNA2008 rules the library applies.
  Nontransitional,
  // Transitional processing: each code point checked against the UTS #46 table only.
  Transitional,
};

struct IdnaLookup {
  std::optional<std::string> ascii;  // the lower-case ASCII form, when the library took it
  // When refused: whether a more permissive mapping may still accept it, because the refusal
  // may rest on rules URLs do not apply (IDNA2008 symbols, hyphens, label lengths, CONTEXTO).
  bool refused_by_idna2008_only = false;
};

// `text` is valid UTF-8 without NUL.
IdnaLookup idna_lookup(std::string_view text, IdnaProcessing processing);

}  // namespace orv::url::detail
