// minisign's files: what the parsers refuse, and a verification streamed in pieces.
#include <gtest/gtest.h>

#include "minisign_signer.h"
#include "minisign_verify.h"

namespace {

// The bad texts are made by damaging valid files from the signer; parsing the intact ones first
// shows that the damage alone causes the refusal.
TEST(MinisignVerify, MalformedFilesAreRefused) {
  testkit::CMinisignSigner signer;
  const std::string key = signer.PublicKeyFile();
  const std::string signature = signer.Sign("data");
  MinisignPublicKey k;
  MinisignSignature s;
  std::string error;
  EXPECT_TRUE(ParseMinisignPublicKey(key, k, error));
  EXPECT_TRUE(ParseMinisignSignature(signature, s, error));
  const size_t secondLine = key.find('\n') + 1;
  // In order: nothing at all, a comment without a key, a key without its comment, a key whose
  // first three characters are overwritten, and a key cut short at its end.
  for (const std::string& bad : {std::string(), std::string("untrusted comment: x\n"), key.substr(secondLine),
                                 key.substr(0, secondLine) + "AAA" + key.substr(secondLine + 3),
                                 key.substr(0, key.size() - 3) + "\n"}) {
    EXPECT_FALSE(ParseMinisignPublicKey(bad, k, error)) << bad;
  }
  std::string noTrusted = signature;
  noTrusted.replace(noTrusted.find("trusted comment: "), 17, "comment: ");
  // Cuts into the last line, the global signature, and leaves the lines before it whole.
  std::string shortGlobal = signature.substr(0, signature.size() - 6) + "\n";
  for (const std::string& bad : {std::string(), signature.substr(0, signature.find("trusted")), noTrusted, shortGlobal,
                                 std::string("untrusted comment: x\n") + std::string(100, 'A') + "\n"}) {
    EXPECT_FALSE(ParseMinisignSignature(bad, s, error)) << bad;
  }
}

TEST(MinisignVerify, StreamedPiecesVerifyLikeTheWholeAndLegacyIsRefused) {
  testkit::CMinisignSigner signer;
  const std::string data(100000, 'q');
  for (const bool prehashed : {true, false}) {
    MinisignPublicKey k;
    MinisignSignature s;
    std::string error;
    ASSERT_TRUE(ParseMinisignPublicKey(signer.PublicKeyFile(), k, error));
    ASSERT_TRUE(ParseMinisignSignature(signer.Sign(data, prehashed), s, error));
    // A legacy file still parses and is only marked as not prehashed; the refusal comes later,
    // from Verify.
    EXPECT_EQ(s.prehashed, prehashed);
    CMinisignVerifier verifier(k, s);
    // 100000 bytes make 128 pieces of 777 and a last one of 544, so the end of the data does not
    // fall on a piece boundary.
    for (size_t at = 0; at < data.size(); at += 777) verifier.Update(data.data() + at, std::min<size_t>(777, data.size() - at));
    // A legacy signature would need the whole file kept: it is refused.
    EXPECT_EQ(verifier.Verify(error), prehashed) << error;
    if (!prehashed) {
      EXPECT_NE(error.find("legacy"), std::string::npos) << error;
    }
  }
}

}  // namespace
