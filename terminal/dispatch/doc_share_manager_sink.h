// What the server event dispatcher needs of the document-share manager: file offers and stopping
// an upload when data control is lost.
#pragma once
#include <string>

#include "win32_types.h"

class IDocShareManager {
 public:
  virtual ~IDocShareManager() = default;
  // `value` is the offer's second u32, passed on as received; the name is UTF-8.
  virtual void OnFileOffer(DWORD senderId, DWORD value, DWORD transferId, const std::string& fileName) = 0;
  virtual void StopUpload() = 0;
};
