// The asking side of the test probe: one request line over the probe's Unix socket, one answer
// line back. probectl and the end-to-end tests speak to running terminals through it.
#pragma once

#include <string>

// Sends `request` to the probe listening on the Unix socket `path` (newlines inside it become
// spaces, so it stays one line) and reads the answer line, without its newline, into *answer.
// The whole exchange gets timeoutMs. Returns false, with the reason in *error when given, when
// the path does not fit a socket address, nothing listens there, the send fails or no whole line
// comes in time.
bool AskProbe(const std::string& path, const std::string& request, int timeoutMs, std::string* answer,
              std::string* error = nullptr);
