// Passwords kept protected in ini files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "data_protection.h"
#include "ini_file.h"
#include "scoped_env.h"
#include "scratch_folder.h"

using sessiontest::ScopedEnv;

namespace {

struct PasswordFixture : testing::Test {
  CScratchFolder config{"session-test"};
  ScopedEnv env{"XDG_CONFIG_HOME", config.Dir()};
  std::string file = config.Path("confdesk.ini");

  std::string Text() {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

TEST_F(PasswordFixture, RoundTripStoresNoPlainText) {
  ASSERT_TRUE(WriteProtectedPassword(file, "SystemParam", "UserPWD", "Geheim-42"));
  std::string stored = GetPrivateProfileString("SystemParam", "UserPWD", "", file.c_str());
  EXPECT_EQ(stored.rfind("sbx1:", 0), 0u);
  EXPECT_EQ(Text().find("Geheim-42"), std::string::npos);
  std::string password;
  EXPECT_EQ(ReadProtectedPassword(file, "SystemParam", "UserPWD", password), PasswordReadResult::Ok);
  EXPECT_EQ(password, "Geheim-42");
  // The key file is the user's alone.
  struct stat st {};
  ASSERT_EQ(stat(GetSecretKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Two protections of one value differ (a fresh nonce each time).
  std::string a, b;
  ASSERT_TRUE(ProtectValue("same", a));
  ASSERT_TRUE(ProtectValue("same", b));
  EXPECT_NE(a, b);
}

TEST_F(PasswordFixture, PlainLegacyValueIsUsedThenStoredProtected) {
  ASSERT_TRUE(WritePrivateProfileString("会议设置", "UserPassword", "old-plain", file.c_str()));
  std::string password;
  EXPECT_EQ(ReadProtectedPassword(file, "会议设置", "UserPassword", password), PasswordReadResult::Legacy);
  EXPECT_EQ(password, "old-plain");
  EXPECT_EQ(Text().find("old-plain"), std::string::npos);
  EXPECT_EQ(ReadProtectedPassword(file, "会议设置", "UserPassword", password), PasswordReadResult::Ok);
  EXPECT_EQ(password, "old-plain");
}

TEST_F(PasswordFixture, TamperedOrForeignValuesAreRefused) {
  ASSERT_TRUE(WriteProtectedPassword(file, "SystemParam", "UserPWD", "secret"));
  std::string stored = GetPrivateProfileString("SystemParam", "UserPWD", "", file.c_str());
  struct Case {
    const char* name;
    std::string value;
  };
  std::string flipped = stored;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
  const Case cases[] = {
      {"one character changed", flipped},
      {"cut short", stored.substr(0, 12)},
      {"not base64", "sbx1:***"},
      {"prefix only", "sbx1:"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(WritePrivateProfileString("SystemParam", "UserPWD", k.value.c_str(), file.c_str()));
    std::string password = "left over";
    EXPECT_EQ(ReadProtectedPassword(file, "SystemParam", "UserPWD", password), PasswordReadResult::Failed);
    EXPECT_TRUE(password.empty());
    // A refused value is left as it was, not rewritten.
    EXPECT_EQ(GetPrivateProfileString("SystemParam", "UserPWD", "", file.c_str()), k.value);
  }
  // Another user's key (a different key file) does not open it either.
  ASSERT_TRUE(WritePrivateProfileString("SystemParam", "UserPWD", stored.c_str(), file.c_str()));
  CScratchFolder other{"session-test"};
  ScopedEnv otherUser{"XDG_CONFIG_HOME", other.Dir()};
  std::string fresh;
  ASSERT_TRUE(ProtectValue("x", fresh));  // makes the other key
  std::string password;
  EXPECT_EQ(ReadProtectedPassword(file, "SystemParam", "UserPWD", password), PasswordReadResult::Failed);
}

TEST_F(PasswordFixture, AKeyFileOthersCanReadIsNotUsed) {
  std::string value;
  ASSERT_TRUE(ProtectValue("pw", value));
  ASSERT_EQ(chmod(GetSecretKeyPath().c_str(), 0644), 0);
  std::string plain;
  EXPECT_EQ(UnprotectValue(value, plain), UnprotectResult::Failed);
  EXPECT_FALSE(ProtectValue("pw", value));
}

TEST_F(PasswordFixture, MissingValue) {
  std::string password = "x";
  EXPECT_EQ(ReadProtectedPassword(file, "SystemParam", "UserPWD", password), PasswordReadResult::Missing);
  EXPECT_TRUE(password.empty());
}
