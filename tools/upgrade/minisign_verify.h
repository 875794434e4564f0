// Detached signatures in minisign's format, checked with libsodium. An upgrade archive is used only
// when "<archive>.minisig" verifies against "selfupdate.pub" in the program folder.
//
// Public key file: "untrusted comment: ..." then base64 of "Ed" || key id (8) || Ed25519 key (32).
// Signature file: "untrusted comment: ..." then base64 of "ED" (the file's BLAKE2b-512 is signed)
// or "Ed" (legacy: the file itself is signed) || key id (8) || signature (64); then
// "trusted comment: <text>" and base64 of the global signature over signature || text.
// Legacy signatures are parsed but never verified: checking one needs the whole file in memory.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct MinisignPublicKey {
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};
};

// Parse the files' text; false with a reason in error on anything malformed.
bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& out, std::string& error);
bool ParseMinisignSignature(std::string_view text, MinisignSignature& out, std::string& error);

// Checks, without the file, that the signature is of the current format, made with this key (key
// id) and that its trusted comment is the signer's (global signature); false with the reason.
bool VerifyMinisignComment(const MinisignPublicKey& key, const MinisignSignature& signature, std::string& error);

// Streams the signed file through Update, then Verify checks the key id, the signature over the
// file and the global signature over the trusted comment. A legacy signature always fails.
class CMinisignVerifier {
 public:
  CMinisignVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
  ~CMinisignVerifier();
  CMinisignVerifier(const CMinisignVerifier&) = delete;
  CMinisignVerifier& operator=(const CMinisignVerifier&) = delete;

  void Update(const void* data, size_t length);
  bool Verify(std::string& error);

 private:
  MinisignPublicKey m_key;
  MinisignSignature m_signature;
  struct State;
  State* m_state;
};

// Verifies the file read through an open descriptor (from its start) with the parsed key and
// signature; false with a reason in error.
bool MinisignVerifyFile(int fd, const MinisignPublicKey& key, const MinisignSignature& signature, std::string& error);
