// The CUPS backend "vprinter" (device URI "vprinter:/"): the virtual printer's driver. cupsd runs
// it as root for a job on a queue whose device is "vprinter:/"; it finds who printed, becomes that
// user for good, opens the user's virtual-printer block (CVPrinterShareBlock, never created here)
// and hands the job's PDF to the block driver, which writes the pages where the block says while
// the status is 1 and ends it at 3 or 4.
//
// Who printed is the uid cupsd read from the client's peer credentials on its local socket
// (AUTH_UID, only set for a job created authenticated: the queue's printer-op-policy is
// "authenticated"). The user name cupsd passes (argv[2]) must name the same account. The name
// alone is never believed: CUPS fills it from whatever the client claims when it did not
// authenticate.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

// The line cupsd's device discovery reads when the backend runs without arguments.
inline constexpr const char* kVPrinterDiscoveryLine = "direct vprinter \"Unknown\" \"Tamrel virtual printer\"";
inline constexpr const char* kUnauthenticatedJobLine =
    "unauthenticated job: print through the local CUPS socket to a queue with printer-op-policy authenticated";
inline constexpr const char* kInstallHintLine = "install the backend root-owned, mode 0700";

struct BackendSubmitter {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// AUTH_UID's text as a uid: plain decimal digits (no sign, space or suffix), above 0, within
// uid_t and not (uid_t)-1. False for anything else, a null text included.
bool ParseAuthUid(const char* text, uid_t* uid);

// The submitter of a job: the account `userName` names (getpwnam_r), when its uid is the one
// AUTH_UID gives. False with the reason otherwise.
bool ResolveSubmitter(const char* authUid, const char* userName, BackendSubmitter* submitter, std::string* why);

// Becomes the submitter for good: supplementary groups, group, user; then checks that root cannot
// be had back. False with the reason when any step fails (the caller must stop).
bool DropPrivileges(const BackendSubmitter& submitter, std::string* why);

// Points CShareMemory at the user's block folder: XDG_RUNTIME_DIR becomes /run/user/<uid> when that
// is a directory of this uid that nobody else may enter, and is unset otherwise (the block then
// lives in CShareMemory's per-uid fallback folder). Called as the user.
void SelectUserBlockFolder(uid_t uid);

// The largest job the backend takes, in MiB: the setting (cupsd passes it to backends with
// "SetEnv CONFDESK_VPRINTER_MAX_JOB_MIB <n>" in cups-files.conf) and its default. A larger job fails
// (CUPS_BACKEND_FAILED: the queue's abort-job policy drops it and the queue goes on).
inline constexpr const char* kMaxJobVariable = "CONFDESK_VPRINTER_MAX_JOB_MIB";
inline constexpr uint64_t kDefaultMaxJobMiB = 256;

struct BackendOptions {
  // The block driver's bounded lock wait.
  unsigned lockTimeoutMs = 2000;
  uint64_t maxJobBytes = kDefaultMaxJobMiB << 20;
};

// The options with the job limit from CONFDESK_VPRINTER_MAX_JOB_MIB (1 to 1048576); a value that
// is not such a number leaves the default and is reported in note.
BackendOptions BackendOptionsFromEnvironment(std::string* note);

// The whole backend: argv as cupsd passes it (device URI, job id, user, title, copies, options and
// an optional file; standard input when the file is missing). Returns a CUPS_BACKEND_* code.
int RunVPrinterBackend(int argc, char** argv, const BackendOptions& options);
