/*
 * Collects what the video layers present and hands it out as JSON. The observer installed by the
 * first Take builds each record on the presenting thread and adds it under the lock; Take swaps
 * the queue out and converts it on the caller's thread.
 */
#include "presented_log.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <chrono>

#include "test_probe.h"
#include "ui.h"
#include "ui_video_layer.h"

namespace {
constexpr size_t kMaxRecords = 4096;
}  // namespace

CPresentedLog::~CPresentedLog() {
  if (m_hooked) UiVideoLayer_SetObserver(nullptr);
}

QJsonArray CPresentedLog::Take() {
  if (!m_hooked) {
    m_hooked = true;
    UiVideoLayer_SetObserver([this](const UiVideoPresented& p) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      Record r;
      r.us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
      r.layer = p.layer;
      r.hwnd = p.hwnd;
      r.target = p.target;
      const QImage& picture = p.picture;
      if (picture.height() > 0 && picture.format() == QImage::Format_RGB32) {
        const auto* pixels = reinterpret_cast<const QRgb*>(picture.constScanLine(picture.height() / 16));
        r.row.resize(static_cast<size_t>(picture.width()));
        for (int x = 0; x < picture.width(); ++x) r.row[static_cast<size_t>(x)] = static_cast<uint8_t>(qGray(pixels[x]));
      }
      std::lock_guard<std::mutex> g(m_lock);
      if (m_records.size() >= kMaxRecords) m_records.pop_front();
      m_records.push_back(std::move(r));
    });
  }
  std::deque<Record> records;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Only the swap needs the lock, so a presenting thread does not wait for the JSON work.
    records.swap(m_records);
  }
  QJsonArray out;
  for (const Record& r : records) {
    // The window may have gone since its picture was recorded; its class is then empty.
    CWnd* wnd = IsWindow(r.hwnd) ? CWnd::FromHandle(r.hwnd) : nullptr;
    out.append(QJsonObject{
        {"us", static_cast<qint64>(r.us)},
        {"layer", static_cast<qint64>(r.layer)},
        {"class", QString::fromStdString(wnd ? probe::ObjectClassName(wnd) : std::string())},
        {"target", QJsonArray{int(r.target.left), int(r.target.top), int(r.target.right), int(r.target.bottom)}},
        {"width", static_cast<int>(r.row.size())},
        {"row", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(r.row.data()), qsizetype(r.row.size())).toBase64())}});
  }
  return out;
}
