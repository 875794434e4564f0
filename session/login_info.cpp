/*
 * Wipes the password before clear(), which need not erase old bytes.
 */
#include "login_info.h"

#include "secure_wipe.h"

void LoginInfo::WipePassword() {
  SecureWipe(password);
  password.clear();
}
