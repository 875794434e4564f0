// Slider positions and mixer-line values map both ways by linear scaling over the line's whole
// range (min..max), computed in floating point and truncated. Cards whose range does not start at
// 0 are common on ALSA, so the value is taken relative to min in both directions. A line with
// max <= min has no volume control; its slider stays at lo.
#pragma once

int SliderFromLine(long value, long min, long max, int lo, int hi);
long LineFromSlider(int pos, long min, long max, int lo, int hi);
