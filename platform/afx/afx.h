// The Qt-free part of the window layer in one include.
#pragma once
#include "afx_constants.h"
#include "afx_geometry.h"
#include "afx_string.h"
#include "afx_stringlist.h"
#include "afx_structs.h"
#include "afx_types.h"
