// The access check of VIDEO_SMGR_StartCapture and VIDEO_RMGR_StartPreview.
#pragma once

// Compares like strncmp up to 32 bytes with vidcore's access string (31 characters and its NUL):
// a caller's shorter buffer is read only up to its first difference or its NUL. False for null.
bool VidlinkAccessMatches(const char* access);
