// Reading the test-pattern camera's picture back from a grab or a snapshot: its colour bars and
// the frame number its barcode carries. Shared by the tests that look at shown video.
#pragma once
#include <QImage>

// How many of the pattern's eight colour bars the picture shows at its half height (the band
// below the barcode); 7 or 8 means the picture is the pattern, stretched to any size.
int PatternBarsMatching(const QImage& picture);

// The frame number the pattern's barcode carries, or -1 when the picture holds none.
long long PatternNumberOf(const QImage& picture);
