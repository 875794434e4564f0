#include "ui_text_wrap.h"

namespace {

// Closing punctuation and the other marks that never begin a line (full-width and ASCII).
const QString& LineStartForbiddenMarks() {
  static const QString marks = QString::fromUtf8(
      "，。、；：！？）」』】》〉〕〗〙〛”’…‥·・％‰°℃ー々〻ゝゞヽヾぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ"
      "！％），．：；？］｝｡､｣,.;:!?)]}%");
  return marks;
}

// Opening punctuation, which never ends a line.
const QString& LineEndForbiddenMarks() {
  static const QString marks = QString::fromUtf8("（「『【《〈〔〖〘〚“‘［｛([{￥＄");
  return marks;
}

bool IsCjkChar(QChar c) { return c.unicode() >= 0x2E80; }
bool IsWrapBlank(QChar c) { return c == QLatin1Char(' '); }

// Whether the line may break between line[at - 1] and line[at].
bool BreakAllowedBefore(const QString& line, int at) {
  const QChar before = line[at - 1], after = line[at];
  if (IsLineStartForbidden(after) || IsLineEndForbidden(before)) return false;
  if (IsWrapBlank(after)) return false;  // the break goes after the blanks
  return IsWrapBlank(before) || IsCjkChar(before) || IsCjkChar(after);
}

QString TrimBlanksRight(QString s) {
  while (!s.isEmpty() && IsWrapBlank(s.back())) s.chop(1);
  return s;
}

QString TrimBlanksLeft(const QString& s) {
  int i = 0;
  while (i < s.size() && IsWrapBlank(s[i])) ++i;
  return s.mid(i);
}

}  // namespace

bool IsLineStartForbidden(QChar c) { return LineStartForbiddenMarks().contains(c); }
bool IsLineEndForbidden(QChar c) { return LineEndForbiddenMarks().contains(c); }

QStringList WrapTextParagraph(const QString& paragraph, const std::function<int(const QString&)>& advance, int width) {
  QStringList lines;
  QString line;
  for (const QChar c : paragraph) {
    line += c;
    if (IsWrapBlank(c)) continue;
    while (line.size() > 1 && advance(line) > width) {
      // The last place the rules allow where what goes before it fits.
      int cut = -1;
      for (int at = static_cast<int>(line.size()) - 1; at >= 1 && cut < 0; --at)
        if (BreakAllowedBefore(line, at) && advance(TrimBlanksRight(line.left(at))) <= width) cut = at;
      if (cut < 0) {
        // No such place: the run is cut where it overflows, but never before closing punctuation.
        cut = static_cast<int>(line.size()) - 1;
        while (cut > 1 && advance(line.left(cut)) > width) --cut;
        while (cut > 1 && IsLineStartForbidden(line[cut])) --cut;
      }
      lines << TrimBlanksRight(line.left(cut));
      line = TrimBlanksLeft(line.mid(cut));
    }
  }
  lines << line;
  return lines;
}
