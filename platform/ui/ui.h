// The window layer in one include.
#pragma once
#include "afx.h"
#include "ui_app.h"
#include "ui_bmp.h"
#include "ui_controls.h"
#include "ui_dc.h"
#include "ui_dialog.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_imagelist.h"
#include "ui_menu.h"
#include "ui_resources.h"
#include "ui_wnd.h"
