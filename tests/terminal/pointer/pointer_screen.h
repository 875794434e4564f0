// What the pointer tests share about a person's screen: a virtual X server with the real pointer
// on it and its screenshots, the rectangles a probe's state gives, and polling a probe for an
// answer.
#pragma once
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "meeting_fixture.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace pointertest {

inline QRect RectOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

// The rectangle of the first shown window of this class in a state's "windows".
inline QRect WindowRect(const QJsonObject& state, const QString& cls) {
  for (const QJsonValue& w : state["windows"].toArray())
    if (w.toObject()["class"].toString() == cls) return RectOf(w.toObject()["rect"]);
  return QRect();
}

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Polls a probe until `request` is answered with ok; the answer, or the last failed one.
inline QJsonObject AwaitAnswer(const std::function<QJsonObject(const QJsonObject&)>& ask,
                               const QJsonObject& request, int deadlineMs = 5000) {
  const int64_t end = e2e::NowMs() + deadlineMs;
  for (;;) {
    QJsonObject answer = ask(request);
    if (answer["ok"].toBool() || e2e::NowMs() >= end) return answer;
    usleep(100000);
  }
}

// One person's screen: the X server, the pointer on it and its screenshots.
struct Screen {
  std::unique_ptr<deskcasttest::CXvfbServer> xvfb;
  std::unique_ptr<CXPointer> pointer;

  bool Start(int width, int height) {
    xvfb = std::make_unique<deskcasttest::CXvfbServer>(width, height);
    if (!xvfb->Available()) return false;
    pointer = std::make_unique<CXPointer>(xvfb->Display());
    return true;
  }
  // The whole screen, kept under build/shots/pointer as `name`.png for a person to look at.
  QImage Shot(const std::string& name) {
    std::filesystem::create_directories(POINTER_SHOTS_DIR);
    const std::string path = std::string(POINTER_SHOTS_DIR) + "/" + name + ".png";
    if (!pointer->GrabScreen(path)) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
};

}  // namespace pointertest
