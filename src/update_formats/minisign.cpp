#include "update_formats/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/signature_primitives.hpp"

namespace orv::update_formats {
namespace {

using platform::Blake2b512Digest;
using platform::blake2b_512;
using platform::ed25519_verify;
using platform::signature_primitives_ready;

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Neither a key file nor a signature file comes anywhere near this.
constexpr size_t MAX_TEXT = 64 * 1024;

// Standard base64 with "=" padding; blanks (space, tab, line ends) anywhere are skipped.
// Strict otherwise: any other character, a wrong length or padding, or non-zero bits left
// over in the last character refuse the whole text.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  int padding = 0;
  size_t symbols = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    const size_t value = ALPHABET.find(c);
    if (value == std::string_view::npos || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    ++symbols;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> bit_count) & 0xFF));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Whole groups of four, with exactly the padding the last group needs.
  if (symbols % 4 != 0 || padding > 2 || padding != (bit_count == 0 ? 0 : bit_count / 2)) {
    return std::nullopt;
  }
  if (bits != 0) return std::nullopt;
  return out;
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(trim_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file's own text when `text` is a minisign file, or the decoded text when it is one in
// base64; empty when it is neither.
std::optional<std::string> file_text(std::string_view text) {
  if (text.starts_with(UNTRUSTED_PREFIX)) return std::string(text);
  auto decoded = decode_base64(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!inner.starts_with(UNTRUSTED_PREFIX)) return std::nullopt;
  return inner;
}

Result<MinisignPublicKey> key_from_line(std::string_view line) {
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return make_error("chave pública de atualização inválida");
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (text.size() > MAX_TEXT) return make_error("chave pública de atualização inválida");
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() != 2) return make_error("chave pública de atualização inválida");
    return key_from_line(lines[1]);
  }
  return key_from_line(trim_line_end(text));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const Error invalid = make_error("assinatura da atualização inválida");
  if (text.size() > MAX_TEXT) return invalid;
  auto file = file_text(text);
  if (!file) return invalid;
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[2].starts_with(TRUSTED_PREFIX)) return invalid;

  auto signature_bytes = decode_base64(lines[1]);
  if (!signature_bytes || signature_bytes->size() != 2 + 8 + 64) return invalid;
  MinisignSignature signature;
  const std::string_view algorithm(reinterpret_cast<const char*>(signature_bytes->data()), 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return invalid;
  }
  std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());

  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return invalid;
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
  if (!signature_primitives_ready()) {
    return make_error("não consegui iniciar a verificação de assinatura");
  }
  if (key.key_id != signature.key_id) {
    return make_error("a atualização foi assinada com outra chave");
  }
  bool verified;
  if (signature.prehashed) {
    const Blake2b512Digest hash = blake2b_512(data);
    verified = ed25519_verify(signature.signature, hash, key.key);
  } else {
    verified = ed25519_verify(signature.signature, data, key.key);
  }
  if (!verified) return make_error("a assinatura da atualização não confere");

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verify(signature.global_signature, global_message, key.key)) {
    return make_error("o comentário confiável da assinatura não confere");
  }
  return Status::success();
}

}  // namespace orv::update_formats
