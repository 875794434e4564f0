// Text at the boundary: the system keeps UTF-8 in memory; the wire and the record and whiteboard
// files carry code page 936 (GBK) bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 -> CP936. False (out cleared) when the text is not valid UTF-8 or holds a character that
// CP936 cannot represent.
bool Utf8ToCp936(std::string_view utf8, std::string& cp936);
// CP936 -> UTF-8. False (out cleared) on a byte sequence that is not valid CP936.
bool Cp936ToUtf8(std::string_view cp936, std::string& utf8);

// Convenience forms that return the converted text, or an empty text on failure.
std::string ToCp936(std::string_view utf8);
std::string ToUtf8(std::string_view cp936);

// UTF-8 -> CP936 for text that must be stored whatever it holds: a character CP936 cannot
// represent (or a malformed byte) becomes '?'.
std::string ToCp936Lossy(std::string_view utf8);

// Fills a fixed wire field of fieldSize bytes with the CP936 form of utf8 and a terminating NUL,
// zeroing the rest. Refuses (false, field zeroed) when the text does not convert or does not fit
// with its NUL: a value is never cut silently.
bool PutCp936Field(uint8_t* field, size_t fieldSize, std::string_view utf8);
// Reads a NUL-terminated (or full-length) CP936 field back as UTF-8; bytes that do not convert
// are replaced by '?', so a malformed field still yields readable text.
std::string GetCp936Field(const uint8_t* field, size_t fieldSize);

// Length of the longest prefix of CP936 text with at most maxBytes bytes that does not split a
// double-byte character (a lead byte 0x81..0xFE takes the byte after it).
size_t Cp936BoundedLength(std::string_view cp936, size_t maxBytes);
// For UTF-8 text, Utf8PrefixLength (thread_util.h) gives the same bound.
