// demo_shots_check DIR SPEAKER USER...: checks the pictures and states scripts/demo wrote into DIR.
// For every USER, USER-1.png and USER-2.png must each show the camera's test pattern in every video
// cell of the wall (USER-1.json names the cells), with a frame number read from the pattern's
// barcode that grew from the first picture to the second (the video moves); the input meter must
// stand at 10 of 100 or more in the user's states (a person sees it move), and so must the output
// meter of every user but SPEAKER (who hears nobody). Exit status 0 when everything holds; each
// finding is printed.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pattern_finder.h"

namespace {

// A meter level of 0..100 a person sees move: a tenth of the bar.
constexpr int kVisibleLevel = 10;

QJsonObject ReadState(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object().value("state").toObject();
}

// The picture of `pictures` whose width is that of the cell (the wall stretches the picture over
// the cell) and not yet taken; null when none.
const PatternPicture* PictureOfCell(const std::vector<PatternPicture>& pictures, int cellWidth,
                                    const std::vector<const PatternPicture*>& taken) {
  for (const PatternPicture& p : pictures) {
    bool used = false;
    for (const PatternPicture* t : taken) used = used || t == &p;
    if (!used && std::abs(p.right - p.left - cellWidth) <= 4) return &p;
  }
  return nullptr;
}

bool CheckUser(const QString& dir, const QString& user, bool hearsSomebody) {
  bool ok = true;
  const auto fail = [&](const std::string& what) {
    std::printf("%s: %s\n", user.toUtf8().constData(), what.c_str());
    ok = false;
  };
  const QJsonObject first = ReadState(dir + "/" + user + "-1.json");
  const QJsonObject second = ReadState(dir + "/" + user + "-2.json");
  if (first.isEmpty() || second.isEmpty()) {
    fail("no state in " + user.toStdString() + "-1.json or -2.json");
    return false;
  }
  int input = 0, output = 0;
  for (const QJsonObject& s : {first, second}) {
    input = std::max(input, s.value("leftPanel").toObject().value("inputMeter").toInt());
    output = std::max(output, s.value("leftPanel").toObject().value("outputMeter").toInt());
  }
  if (input < kVisibleLevel)
    fail("the input meter stays below " + std::to_string(kVisibleLevel) + " (" + std::to_string(input) + ")");
  if (hearsSomebody && output < kVisibleLevel)
    fail("the output meter stays below " + std::to_string(kVisibleLevel) + " (" + std::to_string(output) + ")");

  const QImage shot1(dir + "/" + user + "-1.png"), shot2(dir + "/" + user + "-2.png");
  if (shot1.isNull() || shot2.isNull()) {
    fail("a picture is missing or unreadable");
    return false;
  }
  const std::vector<PatternPicture> in1 = FindPatternPictures(shot1), in2 = FindPatternPictures(shot2);
  const QJsonArray wall = first.value("wall").toArray();
  if (wall.isEmpty()) fail("the wall shows no video");
  std::vector<const PatternPicture*> taken1, taken2;
  for (const QJsonValue& v : wall) {
    const QJsonObject item = v.toObject();
    const std::string name = item.value("name").toString().toStdString();
    const QJsonArray r = item.value("rect").toArray();
    const int width = r.at(2).toInt() - r.at(0).toInt();
    if (!item.value("connected").toBool()) fail(name + "'s video is not connected");
    const PatternPicture* a = PictureOfCell(in1, width, taken1);
    const PatternPicture* b = PictureOfCell(in2, width, taken2);
    if (!a || !b) {
      fail(name + "'s cell (" + std::to_string(width) + " wide) shows no test pattern in both pictures");
      continue;
    }
    taken1.push_back(a);
    taken2.push_back(b);
    std::printf("%s: %s's cell shows frame %u, then %u\n", user.toUtf8().constData(), name.c_str(), a->frame,
                b->frame);
    if (b->frame <= a->frame) fail(name + "'s video did not move between the pictures");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "Usage: demo_shots_check DIR SPEAKER USER...\n"
                 "  Checks the pictures and states scripts/demo --shots DIR wrote (the first two of each user).\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]), speaker = QString::fromLocal8Bit(argv[2]);
  bool ok = true;
  for (int i = 3; i < argc; ++i) {
    const QString user = QString::fromLocal8Bit(argv[i]);
    ok = CheckUser(dir, user, user != speaker) && ok;
  }
  std::printf("%s\n", ok ? "the shots show the meeting" : "the shots do not show the meeting");
  return ok ? 0 : 1;
}
