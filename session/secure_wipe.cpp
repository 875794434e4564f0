/*
 * Clears memory with explicit_bzero, which optimization does not remove, unlike memset.
 */
#include "secure_wipe.h"

#include <cstring>

void SecureWipe(void* data, size_t length) {
  if (data && length) explicit_bzero(data, length);
}
