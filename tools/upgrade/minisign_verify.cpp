/*
 * Parses minisign's key and signature texts into plain structs and checks them with libsodium.
 * VerifyMinisignComment covers what can be checked without the signed file; CMinisignVerifier
 * hashes the file piece by piece and then checks the signature over the digest. MinisignVerifyFile
 * runs both for an open descriptor, the cheap check first.
 */
#include "minisign_verify.h"

#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr size_t kMaxTrustedComment = 1024;

// Splits text into lines without their "\n" or "\r\n"; at most maxLines are kept.
std::vector<std::string_view> Lines(std::string_view text, size_t maxLines) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < maxLines) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Succeeds only when text is the base64 of exactly expected bytes. The length bound is the padded
// size: 74 bytes allow 4 * (76 / 3) = 100 characters.
bool DecodeBase64(std::string_view text, uint8_t* out, size_t expected) {
  if (text.size() > 4 * ((expected + 2) / 3) || sodium_init() < 0) return false;
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, expected, text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Given an end pointer, sodium_base642bin stops at the first foreign character and still returns
  // 0, so the end test is what refuses trailing text.
  return length == expected && end == text.data() + text.size();
}

}  // namespace

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& out, std::string& error) {
  const auto lines = Lines(text, 3);
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    error = "public key: not in minisign's format";
    return false;
  }
  uint8_t raw[42];
  if (!DecodeBase64(lines[1], raw, sizeof(raw)) || raw[0] != 'E' || raw[1] != 'd') {
    error = "public key: not an Ed25519 key";
    return false;
  }
  // out is written only after every check has passed, so a refused key leaves it unchanged.
  // ParseMinisignSignature differs: it can fail with out partly filled.
  std::memcpy(out.keyId.data(), raw + 2, 8);
  std::memcpy(out.key.data(), raw + 10, 32);
  return true;
}

bool ParseMinisignSignature(std::string_view text, MinisignSignature& out, std::string& error) {
  const auto lines = Lines(text, 5);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    error = "signature: not in minisign's format";
    return false;
  }
  uint8_t raw[74];
  if (!DecodeBase64(lines[1], raw, sizeof(raw)) || raw[0] != 'E' || (raw[1] != 'D' && raw[1] != 'd')) {
    error = "signature: unknown algorithm";
    return false;
  }
  out.prehashed = raw[1] == 'D';
  std::memcpy(out.keyId.data(), raw + 2, 8);
  std::memcpy(out.signature.data(), raw + 10, 64);
  // The subtraction cannot wrap: it is reached only when the line starts with kTrusted and so is
  // at least that long.
  if (lines[2].substr(0, kTrusted.size()) != kTrusted || lines[2].size() - kTrusted.size() > kMaxTrustedComment) {
    error = "signature: no trusted comment";
    return false;
  }
  out.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  if (!DecodeBase64(lines[3], out.globalSignature.data(), out.globalSignature.size())) {
    error = "signature: malformed global signature";
    return false;
  }
  return true;
}

bool VerifyMinisignComment(const MinisignPublicKey& key, const MinisignSignature& signature, std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium did not start";
    return false;
  }
  if (!signature.prehashed) {
    error = "signature: legacy format (sign with minisign's default, prehashed, format)";
    return false;
  }
  // Comparing ids only gives a clearer reason for a wrong key; the proof is the signature check
  // below.
  if (key.keyId != signature.keyId) {
    error = "signature: made with another key";
    return false;
  }
  // The signed message is the 64 signature bytes followed directly by the comment text, so a
  // comment moved over from another signature fails here.
  std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(), key.key.data()) != 0) {
    error = "signature: trusted comment does not match";
    return false;
  }
  return true;
}

struct CMinisignVerifier::State {
  crypto_generichash_state hash;
};

CMinisignVerifier::CMinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature)
    : m_key(key), m_signature(signature), m_state(new State) {
  if (sodium_init() < 0) return;
  // No key and the maximum output of 64 bytes give plain BLAKE2b-512, the digest that the
  // prehashed format signs.
  crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

CMinisignVerifier::~CMinisignVerifier() { delete m_state; }

void CMinisignVerifier::Update(const void* data, size_t length) {
  // A legacy signature is refused by Verify: its file is not kept.
  if (m_signature.prehashed) crypto_generichash_update(&m_state->hash, static_cast<const uint8_t*>(data), length);
}

// Call it once, after the last Update, because crypto_generichash_final closes the hash state. The
// comment check comes first and also turns away legacy signatures, for which Update has hashed
// nothing.
bool CMinisignVerifier::Verify(std::string& error) {
  if (!VerifyMinisignComment(m_key, m_signature, error)) return false;
  uint8_t digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&m_state->hash, digest, sizeof(digest));
  if (crypto_sign_verify_detached(m_signature.signature.data(), digest, sizeof(digest), m_key.key.data()) != 0) {
    error = "signature: does not match the archive";
    return false;
  }
  return true;
}

bool MinisignVerifyFile(int fd, const MinisignPublicKey& key, const MinisignSignature& signature, std::string& error) {
  // Refused before a byte of the file is read.
  if (!VerifyMinisignComment(key, signature, error)) return false;
  CMinisignVerifier verifier(key, signature);
  // The digest must cover the whole file, wherever an earlier reader left the offset. After a full
  // read the descriptor stands at the end of the file.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    error = "cannot read the archive";
    return false;
  }
  std::vector<uint8_t> block(65536);
  for (;;) {
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) {
      error = "cannot read the archive";
      return false;
    }
    if (n == 0) break;
    verifier.Update(block.data(), static_cast<size_t>(n));
  }
  return verifier.Verify(error);
}
