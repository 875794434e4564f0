// Overwrites memory that held a secret so that the bytes do not linger after use.
#pragma once
#include <cstddef>
#include <string>

void SecureWipe(void* data, size_t length);
inline void SecureWipe(std::string& text) {
  if (!text.empty()) SecureWipe(text.data(), text.size());
}
