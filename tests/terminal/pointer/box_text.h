// What the pointer tests ask of a box's text as it shows on the screen: lines that never begin
// with closing punctuation (the Chinese line-breaking rule), and no words in Latin letters other
// than the names the text must give as they are (a path, a program, a key of a settings file).
#pragma once
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

namespace pointertest {

// The lines of a static as the probe's "text" answer gives them ("lines").
inline std::vector<std::string> ShownLines(const QJsonObject& textAnswer) {
  std::vector<std::string> lines;
  for (const QJsonValue& line : textAnswer["lines"].toArray()) lines.push_back(line.toString().toStdString());
  return lines;
}

// No shown line begins with closing punctuation; at least one line shows.
inline ::testing::AssertionResult NoLineBeginsWithClosingPunctuation(const std::vector<std::string>& lines) {
  static const QString closing = QString::fromUtf8("，。、；：！？）」』】》〉”’…%,.;:!?)]}");
  if (lines.empty()) return ::testing::AssertionFailure() << "no lines shown";
  for (const std::string& line : lines) {
    const QString text = QString::fromStdString(line);
    if (!text.isEmpty() && closing.contains(text.front()))
      return ::testing::AssertionFailure() << "a line begins with \"" << text.left(1).toStdString() << "\": " << line;
  }
  return ::testing::AssertionSuccess();
}

// The text holds no run of two or more Latin letters outside the `names` it gives as they are.
inline ::testing::AssertionResult NoLatinWordsBut(std::string text, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    for (size_t at = text.find(name); !name.empty() && at != std::string::npos; at = text.find(name))
      text.replace(at, name.size(), " ");
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ++run;
      continue;
    }
    if (run >= 2) return ::testing::AssertionFailure() << "Latin words in: " << text;
    run = 0;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pointertest
