// The fixed lists of the settings dialogs and the rules that map stored values onto their rows.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "win32_types.h"

inline constexpr std::array<const char*, 7> kBitRateEntries = {"60", "128", "256", "384", "512", "1024", "2048"};
inline constexpr std::array<const char*, 10> kFrameRateEntries = {"5", "8", "10", "12", "15", "18", "20", "24", "25", "30"};
inline constexpr int kDefaultFrameRateRow = 3;  // "12"
inline constexpr std::array<const char*, 5> kQualityEntries = {"好", "较好", "中", "较差", "差"};
inline constexpr std::array<const char*, 3> kScaleEntries = {"自适应", "4:3", "16:9"};
inline constexpr std::array<const char*, 4> kNetTypeEntries = {"ADSL", "2M光纤", "5M光纤", "100M"};
inline constexpr std::array<const char*, 4> kPortEntries = {"COM1:", "COM2:", "COM3:", "COM4:"};
inline constexpr std::array<const char*, 9> kBaudEntries = {"1200", "1800", "2400", "4800", "7200",
                                                            "9600", "14400", "19200", "38400"};
inline constexpr int kDefaultBaudRow = 5;  // "9600"
inline constexpr int kMinBitRate = 30, kMaxBitRate = 2048;  // kbit/s the local dialog accepts
inline constexpr int kMaxListedWidth = 640;  // the local size list stops at a wider size
inline constexpr int kDefaultRollTime = 10;  // seconds, for a polling time outside 1-3600

// The first entry that begins with the decimal text of value, or -1.
template <size_t N>
int PrefixRow(const std::array<const char*, N>& entries, long long value) {
  const std::string text = std::to_string(value);
  for (size_t i = 0; i < N; ++i)
    if (std::string(entries[i]).rfind(text, 0) == 0) return static_cast<int>(i);
  return -1;
}

// The frame rate the list shows for a stored value: the first entry beginning with its digits,
// else "12" (so 0, an absent value, and 7 both become 12).
int ListedFrameRate(int frameRate);
// Quality 28-32 by row; row 2 (and no row) gives 30.
int QualityOfRow(int row);
int RowOfQuality(int quality);
