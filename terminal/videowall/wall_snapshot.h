// Snapshot files of the wall: "<folder>/<name><suffix>(%Y-%m-%d %H：%M).bmp" with the member's
// name reduced to one safe file-name component, suffix "" or "_1" ... "_9999", the first free name
// reserved with O_EXCL | O_NOFOLLOW before the picture is written into it.
#pragma once
#include <ctime>
#include <string>

// The time text of a snapshot name (the colon is the full-width "：").
std::string SnapshotTimeText(time_t when);
// Reserves the first free name (creates it empty, 0644); "" when none of the 10000 is free or the
// folder cannot take it.
std::string ReserveSnapshotPath(const std::string& folder, const std::string& memberName, time_t when);
