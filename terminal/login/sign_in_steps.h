// What the sign-in dialogs ask of the application (CTerminalApp implements it): the version
// check, the upgrade start, the claim of the user's sign-in and the login to the chosen room, each
// showing its own notices.
#pragma once
#include <string>

#include "log_writer.h"
#include "win32_types.h"

class ISignInSteps {
 public:
  virtual ~ISignInSteps() = default;
  // Asks the server at `server` for its version; on failure shows the reason until dismissed.
  virtual BOOL QueryServerVersion(const char* server) = 0;
  // The ini "Version" equals the server's version text.
  virtual BOOL IsSameVersion() = 0;
  // Starts the upgrade program (not waited for); FALSE, after a notice until dismissed, when it
  // cannot be started.
  virtual BOOL StartUpgrade() = 0;
  // Logs in to the room of the sign-in record; on failure shows the reason until dismissed.
  virtual BOOL EnterRoom() = 0;
  // Before `user` signs in: FALSE (after a notice until dismissed) when another terminal is
  // signed in for this user with the same application folder.
  virtual BOOL ClaimSignIn(const std::string& user) {
    (void)user;
    return TRUE;
  }
  // The terminal's log (null: none).
  virtual CLogWriter* Log() { return nullptr; }
};
