// A release signer for tests, over libsodium: makes an Ed25519 key with a key id and writes
// minisign's public key file and detached signature files ("ED": the BLAKE2b-512 of the file is
// signed; "Ed": the file itself), each with its trusted comment and global signature, so every
// test archive is signed as a release is (trusted comment "timestamp:... file:NAME version:V").
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace testkit {

class CMinisignSigner {
 public:
  // A fresh key; keyId 0 picks a random id.
  explicit CMinisignSigner(uint64_t keyId = 0);
  // Text of "selfupdate.pub".
  std::string PublicKeyFile() const;
  // The trusted comment a release is signed with: the archive's file name and its version.
  static std::string ReleaseComment(const std::string& file = "confdesk.zip", const std::string& version = "2.0.0");
  // Text of "<file>.minisig" for these bytes.
  std::string Sign(const std::string& data, bool prehashed = true, const std::string& trustedComment = ReleaseComment()) const;
  // Writes text to path; false on failure.
  static bool WriteFile(const std::string& path, const std::string& text);

 private:
  std::array<uint8_t, 8> m_keyId{};
  std::array<uint8_t, 32> m_public{};
  std::array<uint8_t, 64> m_secret{};
};

}  // namespace testkit
