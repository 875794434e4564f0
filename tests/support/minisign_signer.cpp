/*
 * Builds minisign texts from fixed byte layouts: a two-letter tag, the 8-byte key id, then a key
 * or signature, all in Base64. The constructor makes the key pair and id; PublicKeyFile and Sign
 * embed the same id, which ties a signature to its key.
 */
#include "minisign_signer.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace testkit {
namespace {

std::string Base64(const uint8_t* data, size_t length) {
  // The encoded length includes the terminating NUL, so the string is cut back to its text below.
  std::string out(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, length, sodium_base64_VARIANT_ORIGINAL);
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

CMinisignSigner::CMinisignSigner(uint64_t keyId) {
  if (sodium_init() < 0) return;
  crypto_sign_keypair(m_public.data(), m_secret.data());
  if (keyId == 0) randombytes_buf(&keyId, sizeof(keyId));
  // Stores the id lowest byte first: 0x0102 becomes 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) m_keyId[static_cast<size_t>(i)] = static_cast<uint8_t>(keyId >> (8 * i));
}

std::string CMinisignSigner::ReleaseComment(const std::string& file, const std::string& version) {
  return "timestamp:1765000000\tfile:" + file + "\tversion:" + version;
}

std::string CMinisignSigner::PublicKeyFile() const {
  uint8_t raw[42] = {'E', 'd'};
  std::memcpy(raw + 2, m_keyId.data(), 8);
  std::memcpy(raw + 10, m_public.data(), 32);
  return "untrusted comment: minisign public key\n" + Base64(raw, sizeof(raw)) + "\n";
}

std::string CMinisignSigner::Sign(const std::string& data, bool prehashed, const std::string& trustedComment) const {
  // 74 bytes are 2 for the tag, 8 for the key id and 64 for the signature.
  uint8_t raw[74] = {'E', static_cast<uint8_t>(prehashed ? 'D' : 'd')};
  std::memcpy(raw + 2, m_keyId.data(), 8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (prehashed) {
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof(digest), bytes, data.size(), nullptr, 0);
    crypto_sign_detached(raw + 10, nullptr, digest, sizeof(digest), m_secret.data());
  } else {
    crypto_sign_detached(raw + 10, nullptr, bytes, data.size(), m_secret.data());
  }
  // The second signature covers the first one's 64 bytes followed by the trusted comment, so the
  // comment can't be changed or moved to another signature without failing verification.
  std::vector<uint8_t> global(raw + 10, raw + 74);
  global.insert(global.end(), trustedComment.begin(), trustedComment.end());
  uint8_t globalSignature[64];
  crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(), m_secret.data());
  return "untrusted comment: signature from minisign secret key\n" + Base64(raw, sizeof(raw)) + "\ntrusted comment: " +
         trustedComment + "\n" + Base64(globalSignature, sizeof(globalSignature)) + "\n";
}

bool CMinisignSigner::WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace testkit
