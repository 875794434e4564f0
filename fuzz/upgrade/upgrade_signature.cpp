// Fuzz entry over the signature check of an upgrade: the public key file beside the program and
// the downloaded "<archive>.minisig", parsed (its trusted comment too) and verified against a
// downloaded archive. The input is the three texts separated by NUL bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_entry.h"
#include "minisign_signer.h"
#include "minisign_verify.h"
#include "upgrade_release.h"

std::vector<std::string> FuzzSeeds() {
  testkit::CMinisignSigner signer(0x1122334455667788ull);
  const std::string archive = "PK\x05\x06" + std::string(18, '\0');
  const std::string key = signer.PublicKeyFile();
  return {key + '\0' + signer.Sign(archive, true) + '\0' + archive,
          key + '\0' + signer.Sign(archive, false, "timestamp:1\tfile:confdesk.zip\tversion:1.0") + '\0' + archive};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  // Each part on the heap at its exact size, so a read past its end is caught.
  const std::string key(input.substr(0, first));
  const std::string signature(input.substr(first + 1, second - first - 1));
  const std::vector<uint8_t> archive(data + second + 1, data + size);
  MinisignPublicKey k;
  MinisignSignature s;
  std::string error;
  if (!ParseMinisignPublicKey(key, k, error) || !ParseMinisignSignature(signature, s, error)) return 0;
  ReleaseComment release;
  if (ParseReleaseComment(s.trustedComment, release, error)) CompareReleaseVersions(release.version, "1.2.3");
  CMinisignVerifier verifier(k, s);
  verifier.Update(archive.data(), archive.size());
  verifier.Verify(error);
  return 0;
}
