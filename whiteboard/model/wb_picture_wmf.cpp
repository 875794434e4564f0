/*
 * Turns WMF bytes into SVG text in memory. The record structure is walked before libwmf sees any
 * byte; then a reader is created, the file opened, scanned and measured, and the records are
 * played into the SVG device, whose stream is copied out as the result. The order matters: the
 * scan supplies the bounding box that the device and the playback use.
 */
#include "wb_picture_wmf.h"

#include <memory>
#include <vector>

#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace {

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
// Le16 returns an unsigned 32-bit value, so the upper half can be shifted by 16 without touching a
// sign bit.
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// The reader sizes its buffers from the header (the largest record) and trusts every record's
// length: both are checked against the bytes first. Records are walked to the end record.
bool WmfStructureOk(const uint8_t* data, size_t size) {
  // The optional 22-byte placeable header is stepped over; the standard 18-byte header follows it.
  size_t at = (size >= 4 && Le32(data) == 0x9AC6CDD7u) ? 22 : 0;
  if (size < at + 18) return false;
  const uint8_t* header = data + at;
  if (Le16(header + 2) != 9) return false;
  // Sizes count 16-bit words. Doubling in 64 bits keeps a count of 0x80000000 from wrapping to 0.
  const uint64_t maxRecordBytes = uint64_t{Le32(header + 12)} * 2;
  if (maxRecordBytes < 6 || maxRecordBytes > size - at) return false;
  at += 18;
  while (at + 6 <= size) {
    const uint64_t bytes = uint64_t{Le32(data + at)} * 2;
    const uint32_t function = Le16(data + at + 4);
    // A record takes at least 6 bytes (size and function), so the walk always advances, and none
    // reaches past the data, so at never exceeds size. A record of 5 words moves it by 10.
    if (bytes < 6 || bytes > maxRecordBytes || bytes > size - at) return false;
    if (function == 0) return true;
    at += static_cast<size_t>(bytes);
  }
  // Data that runs out before an end record (function 0) is refused; bytes after that record are
  // not looked at.
  return false;
}

}  // namespace

bool ConvertWmfToSvg(const uint8_t* data, size_t size, int maxSide, size_t maxSvgBytes, std::string& svg,
                     std::string& reason) {
  svg.clear();
  if (!WmfStructureOk(data, size)) {
    reason = "WMF records malformed";
    return false;
  }
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None || api == nullptr) {
    if (api != nullptr) wmf_api_destroy(api);
    reason = "WMF reader unavailable";
    return false;
  }
  std::unique_ptr<wmfAPI, decltype(&wmf_api_destroy)> hold(api, &wmf_api_destroy);
  std::vector<unsigned char> copy(data, data + size);  // the reader takes a writable buffer
  wmfD_Rect bbox{};
  unsigned int width = 0, height = 0;
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None ||
      wmf_scan(api, 0, &bbox) != wmf_E_None || wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None) {
    reason = "WMF does not read";
    return false;
  }
  if (width == 0 || height == 0 || width > static_cast<unsigned>(maxSide) || height > static_cast<unsigned>(maxSide)) {
    reason = "WMF size out of range";
    return false;
  }
  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->out = wmf_stream_create(api, nullptr);  // to memory
  if (device->out == nullptr) {
    reason = "WMF does not convert";
    return false;
  }
  static char description[] = "whiteboard background";
  device->Description = description;
  device->bbox = bbox;
  device->width = width;
  device->height = height;
  const wmf_error_t played = wmf_play(api, 0, &bbox);
  char* text = nullptr;
  unsigned long length = 0;
  // The stream is closed before the playback result is tested, so a failed playback closes it too.
  wmf_stream_destroy(api, device->out, &text, &length);
  device->out = nullptr;
  if (played != wmf_E_None || text == nullptr) {
    reason = "WMF does not convert";
    return false;
  }
  if (length > maxSvgBytes) {
    reason = "vector picture too large";
    return false;
  }
  svg.assign(text, length);
  return true;
}
