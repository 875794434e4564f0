// Line breaking for text drawn with DT_WORDBREAK (statics, message boxes, buttons), by the rules
// Chinese text is set with: a line may break after a blank or between two characters either of
// which is CJK, but no line begins with closing punctuation (，。、；：！？）」』】》 and their
// kind) and none ends with opening punctuation (（「『【《 and their kind): the character before
// such a mark goes to the next line with it. A run with no such place (a long path) is cut where
// it overflows, never before closing punctuation.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Whether `c` may not begin a line (closing punctuation, iteration marks, small kana).
bool IsLineStartForbidden(QChar c);
// Whether `c` may not end a line (opening punctuation).
bool IsLineEndForbidden(QChar c);

// Breaks one paragraph (no line feeds) into lines no wider than `width`, as `advance` measures a
// string in pixels. Blanks where a line breaks are dropped; a blank may hang past the edge.
QStringList WrapTextParagraph(const QString& paragraph, const std::function<int(const QString&)>& advance, int width);
