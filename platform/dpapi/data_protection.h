// Protection of stored secrets for the current user, in place of CryptProtectData and
// CryptUnprotectData: libsodium's secretbox with a per-user 32-byte key kept in
// $XDG_CONFIG_HOME/confdesk/secret.key (or ~/.config/confdesk/secret.key), mode 0600, created
// once. A protected value is stored as text: the prefix "sbx1:" and the base64 of nonce and box.
#pragma once
#include <string>
#include <string_view>

inline constexpr const char* kProtectedPrefix = "sbx1:";

// The key file's path (the folder is not created here).
std::string GetSecretKeyPath();

// Protects `plain`; false (out cleared, reason in error) when the key cannot be had.
bool ProtectValue(std::string_view plain, std::string& out, std::string* error = nullptr);

enum class UnprotectResult {
  Ok,            // a protected value, opened
  NotProtected,  // no prefix: a plain value from an earlier version, given back as it is
  Failed,        // a protected value that does not open (tampered, another user's key, no key)
};
UnprotectResult UnprotectValue(std::string_view stored, std::string& plain, std::string* error = nullptr);

// A password kept protected in an ini file (the login dialog's "UserPWD", the presence program's
// "UserPassword"). Read gives Ok with the password, Missing for an absent or empty value, Legacy
// for a plain value of an earlier version (the password is given, and it is rewritten protected
// at once), or Failed (no password: the user is asked again). The password never reaches a log.
enum class PasswordReadResult { Ok, Missing, Legacy, Failed };
PasswordReadResult ReadProtectedPassword(const std::string& file, const char* section, const char* key,
                                         std::string& password, std::string* error = nullptr);
bool WriteProtectedPassword(const std::string& file, const char* section, const char* key, std::string_view password,
                            std::string* error = nullptr);
