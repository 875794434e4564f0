// One signed-in terminal per user and application folder. Two terminals of one user that share
// an application folder share its log, settings and Temp folder and would both sign in (the
// server lists the user twice): the first to sign in holds an exclusive, non-blocking flock on
// "<folder>/.confdesk-<user>.lock" (the user's name made one safe file name component) with its
// process id written in it, and a second one is told who holds it. The system drops the lock when
// its holder ends, so a killed terminal never keeps the next one out.
#pragma once
#include <sys/types.h>

#include <string>

class CSignInClaim {
 public:
  enum Result { Claimed, HeldElsewhere, Failed };

  CSignInClaim() = default;
  CSignInClaim(const CSignInClaim&) = delete;
  CSignInClaim& operator=(const CSignInClaim&) = delete;
  ~CSignInClaim() { Release(); }

  // Claims `user` in `folder`; a claim this object holds for another user or folder is given up
  // first, one it holds for the same is kept. HeldElsewhere: another process holds it (its id in
  // Holder()); Failed: the lock file cannot be had (reason in Error()), which lets the sign-in go on.
  Result Claim(const std::string& folder, const std::string& user);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }
  // The process id the holder wrote (0 when unknown), after HeldElsewhere.
  pid_t Holder() const { return m_holder; }
  const std::string& Error() const { return m_error; }

 private:
  int m_fd = -1;
  std::string m_path;
  pid_t m_holder = 0;
  std::string m_error;
};
