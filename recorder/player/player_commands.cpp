/*
 * Splits a command body into op, ids and flag and notes whether its length fits the op.
 */
#include "player_commands.h"

#include "byte_order.h"
#include "smr_format.h"

bool DecodePlayerCommand(const uint8_t* body, uint32_t length, PlayerCommand& out) {
  out = PlayerCommand{};
  if (!body || length <= 1) return false;
  out.op = body[0];
  if (length >= 5) out.id = GetU32(body + 1);
  switch (out.op) {
    case smr::kFullVideo:
      out.fits = length == 6;
      if (out.fits) out.flag = body[5];
      break;
    case smr::kSwapVideos:
      out.fits = length >= 9;
      if (out.fits) out.id2 = GetU32(body + 5);
      break;
    case smr::kSplitVideoWindow:
    case smr::kShowVideoWindow:
    case smr::kShowWhiteboardWindow:
    case smr::kShowChatWindow:
      out.fits = length == 2;
      // Read even when the length does not fit; byte 1 exists because shorter bodies were refused
      // above.
      out.flag = body[1];
      break;
    default:
      out.fits = length >= 5;
      break;
  }
  return true;
}
