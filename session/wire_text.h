// Text at the command channel's boundary: CP936 on the wire, UTF-8 in memory.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "win32_types.h"

// Received text, decoded leniently: a trailing half character is dropped and an invalid sequence
// becomes U+FFFD. *repaired (when given) tells whether anything had to be dropped or replaced, so
// the caller can write one log line.
std::string DecodeCp936Lenient(std::string_view raw, bool* repaired = nullptr);

// A name field of at most fieldSize bytes: the text ends at the first NUL or at the field's end
// (a missing NUL is allowed), then decodes leniently.
std::string GetWireName(const BYTE* field, size_t fieldSize, bool* repaired = nullptr);

// Bytes that utf8 takes in CP936, or -1 when it cannot be represented there.
long Cp936Length(std::string_view utf8);
// True when utf8 converts to CP936 and fits a NUL-terminated wire field of fieldSize bytes.
bool FitsCp936Field(std::string_view utf8, size_t fieldSize);
// Writes utf8's CP936 bytes into a field of fieldSize bytes cut to its first fieldSize - 1 bytes
// (a two-byte character may lose its second byte there) and NUL-filled; false (field zeroed)
// when utf8 has no CP936 form. For the fields whose value is cut to fit by rule.
bool PutCp936FieldCut(BYTE* field, size_t fieldSize, std::string_view utf8);
