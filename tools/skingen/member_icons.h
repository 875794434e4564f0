// The left panel member list's icons (bitmap resources 151..171 under "Res"): role, data
// control, floor and video pictures at the sizes the list expects, on black, which the list draws
// as transparent.
#pragma once
#include <QImage>

bool IsMemberIcon(unsigned id);
QImage RenderMemberIcon(unsigned id, int width, int height);
