/*
 * Admits a caller only on a full match, terminator included.
 */
#include "vidlink_access.h"

#include <cstring>

#include "vidcore.h"

bool VidlinkAccessMatches(const char* access) {
  return access != nullptr && std::strncmp(access, kVideoAccessString, sizeof kVideoAccessString) == 0;
}
