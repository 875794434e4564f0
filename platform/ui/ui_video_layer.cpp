#include "ui_video_layer.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui_gdi.h"
#include "ui_internal.h"
#include "ui_wnd.h"

namespace {

struct VideoLayer {
  uint32_t id = 0;
  HWND hwnd = nullptr;
  std::mutex lock;  // guards everything below
  QImage picture;   // upright, cropped to its source part
  QImage spare;     // the picture before it, its buffer taken again once nobody holds it
  bool pictureHeld = false;  // the picture lies in its presenter's buffer (UiVideoPicture::hold)
  RECT target = {0, 0, 0, 0};
  std::string label;
  // The label drawn at window size, kept while text, picture size and target stay.
  QImage labelImage;
  std::string labelImageText;
  bool repaintPosted = false;
};

std::mutex g_layersLock;  // guards g_layers and g_nextLayer
// Never destroyed: renderer threads may still call in while the process exits.
auto& g_layers = *new std::map<uint32_t, std::shared_ptr<VideoLayer>>;
uint32_t g_nextLayer = 1;

std::mutex g_observerLock;
auto& g_observer = *new std::function<void(const UiVideoPresented&)>;
std::atomic<bool> g_observing{false};  // an observer is set

std::shared_ptr<VideoLayer> FindLayer(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_layersLock);
  auto it = g_layers.find(id);
  return it == g_layers.end() ? nullptr : it->second;
}

int Even(int v) { return (v + 1) & ~1; }

QFont LabelFont() { return FontFromLogFont(DefaultLogFont()); }

// Repaints the whole window on the UI thread, through the event loop.
void UpdateOnUiThread(HWND hwnd) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (QWidget* widget = wnd ? wnd->GetWidget() : nullptr) widget->update();
}

// Paints part of the window (client coordinates) at once, on the UI thread: the pictures that
// asked for it are there now, and a second trip through the event loop (an update request) would
// only delay them and cost the loop's wake-up.
void RepaintNow(HWND hwnd, const QRegion& part) {
  ui_internal::WindowSurface surface;
  CWnd* wnd = CWnd::FromHandle(hwnd);
  QWidget* widget = wnd ? wnd->GetWidget() : nullptr;
  if (!widget || part.isEmpty() || !ui_internal::GetWindowSurface(hwnd, &surface)) return;
  widget->repaint(part.translated(surface.clientOrigin));
}

// Asks the UI thread to repaint the whole window (a layer moved or went away).
void PostWindowUpdate(HWND hwnd) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [hwnd] { UpdateOnUiThread(hwnd); }, Qt::QueuedConnection);
}

std::mutex g_repaintLock;  // guards g_repaints
// Windows with a repaint posted to the UI thread, and the layers waiting for it.
auto& g_repaints = *new std::map<HWND, std::vector<std::weak_ptr<VideoLayer>>>;

// Asks the UI thread to repaint the layer's target once; later Presents before that repaint share
// it, and so do the other layers of the window (a wall of many layers posts one repaint a round).
void PostRepaint(const std::shared_ptr<VideoLayer>& layer) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  {
    std::lock_guard<std::mutex> lock(layer->lock);
    if (layer->repaintPosted) return;
    layer->repaintPosted = true;
  }
  const HWND hwnd = layer->hwnd;
  {
    std::lock_guard<std::mutex> lock(g_repaintLock);
    std::vector<std::weak_ptr<VideoLayer>>& waiting = g_repaints[hwnd];
    waiting.push_back(layer);
    if (waiting.size() > 1) return;  // the window's repaint is on its way
  }
  QMetaObject::invokeMethod(
      app,
      [hwnd] {
        std::vector<std::weak_ptr<VideoLayer>> waiting;
        {
          std::lock_guard<std::mutex> lock(g_repaintLock);
          auto it = g_repaints.find(hwnd);
          if (it == g_repaints.end()) return;
          waiting.swap(it->second);
          g_repaints.erase(it);
        }
        QRegion area;  // client coordinates
        for (const std::weak_ptr<VideoLayer>& weak : waiting) {
          std::shared_ptr<VideoLayer> l = weak.lock();
          if (!l) continue;
          std::lock_guard<std::mutex> lock(l->lock);
          l->repaintPosted = false;
          const RECT& t = l->target;
          area += QRect(t.left, t.top, t.right - t.left, t.bottom - t.top);
        }
        RepaintNow(hwnd, area);
      },
      Qt::QueuedConnection);
}

// The label as the window shows it: the box at window size with the text centred on one line.
QImage RenderLabel(const std::string& text, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(QColor(0x18, 0x50, 0xAC));
  QPainter p(&img);
  p.setFont(LabelFont());
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, width, height), Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(text.c_str()));
  return img;
}

// The source part of a held, top-first picture shown where it lies: a read-only image over the
// presenter's pixels that keeps `hold` until the last copy of the image (the layer's, a paint's,
// an observer's) is gone. Null for a picture to copy: not held, bottom row first, or rows that
// are not 4-byte aligned.
QImage HeldPicture(const UiVideoPicture& pic, const QRect& src) {
  if (!pic.hold || !pic.topFirst || pic.stride % 4 != 0 || reinterpret_cast<uintptr_t>(pic.pixels) % 4 != 0)
    return QImage();
  auto* hold = new std::shared_ptr<const BYTE>(pic.hold);
  const BYTE* first = pic.pixels + static_cast<size_t>(src.top()) * pic.stride + static_cast<size_t>(src.left()) * 4;
  QImage image(first, src.width(), src.height(), pic.stride, QImage::Format_RGB32,
               [](void* info) { delete static_cast<std::shared_ptr<const BYTE>*>(info); }, hold);
  if (image.isNull()) delete hold;
  return image;
}

}  // namespace

uint32_t UiVideoLayer_Create(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  auto layer = std::make_shared<VideoLayer>();
  layer->hwnd = hwnd;
  std::lock_guard<std::mutex> lock(g_layersLock);
  layer->id = g_nextLayer++;
  g_layers[layer->id] = layer;
  return layer->id;
}

void UiVideoLayer_Destroy(uint32_t id) {
  std::shared_ptr<VideoLayer> layer;
  {
    std::lock_guard<std::mutex> lock(g_layersLock);
    auto it = g_layers.find(id);
    if (it == g_layers.end()) return;
    layer = it->second;
    g_layers.erase(it);
  }
  bool shown;
  {
    std::lock_guard<std::mutex> lock(layer->lock);
    shown = !layer->picture.isNull();
    layer->picture = QImage();
    layer->spare = QImage();
  }
  // The picture's place shows the window's own paint again.
  if (shown && IsWindow(layer->hwnd)) PostWindowUpdate(layer->hwnd);
}

void UiVideoLayer_SetTarget(uint32_t id, const RECT& target) {
  std::shared_ptr<VideoLayer> layer = FindLayer(id);
  if (!layer || !IsWindow(layer->hwnd)) return;
  bool shown;
  {
    std::lock_guard<std::mutex> lock(layer->lock);
    layer->target = target;
    shown = !layer->picture.isNull();
  }
  if (shown) PostWindowUpdate(layer->hwnd);
}

void UiVideoLayer_SetLabel(uint32_t id, const char* text) {
  std::shared_ptr<VideoLayer> layer = FindLayer(id);
  if (!layer || !IsWindow(layer->hwnd)) return;
  bool shown;
  {
    std::lock_guard<std::mutex> lock(layer->lock);
    layer->label = text ? text : "";
    shown = !layer->picture.isNull();
  }
  if (shown) PostRepaint(layer);
}

void UiVideoLayer_Present(uint32_t id, const UiVideoPicture& pic) {
  std::shared_ptr<VideoLayer> layer = FindLayer(id);
  if (!layer) return;
  if (!IsWindow(layer->hwnd)) {
    std::lock_guard<std::mutex> lock(layer->lock);
    layer->picture = QImage();
    layer->spare = QImage();
    return;
  }
  if (!pic.pixels || pic.width <= 0 || pic.height <= 0 || pic.stride < pic.width * 4) return;
  QRect whole(0, 0, pic.width, pic.height);
  QRect src(pic.source.left, pic.source.top, pic.source.right - pic.source.left, pic.source.bottom - pic.source.top);
  src = src.isEmpty() ? whole : src.intersected(whole);
  if (src.isEmpty()) return;
  QImage copy = HeldPicture(pic, src);
  const bool held = !copy.isNull();
  if (copy.isNull()) {
    // Copy the source part upright: rows stored bottom first are taken in reverse order. The buffer
    // of the picture before the last one is used again when no paint or observer holds it any more.
    {
      std::lock_guard<std::mutex> lock(layer->lock);
      if (layer->spare.size() == src.size() && layer->spare.isDetached()) copy = std::move(layer->spare);
      layer->spare = QImage();
    }
    if (copy.isNull()) copy = QImage(src.width(), src.height(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
      int row = src.top() + y;
      int memoryRow = pic.topFirst ? row : pic.height - 1 - row;
      std::memcpy(copy.scanLine(y), pic.pixels + static_cast<size_t>(memoryRow) * pic.stride + src.left() * 4,
                  static_cast<size_t>(src.width()) * 4);
    }
  }
  UiVideoPresented presented;
  {
    std::lock_guard<std::mutex> lock(layer->lock);
    // A held picture goes back to its presenter rather than becoming the spare buffer.
    if (layer->pictureHeld) layer->picture = QImage();
    layer->spare = std::move(layer->picture);
    layer->picture = copy;
    layer->pictureHeld = held;
    presented.target = layer->target;
    presented.label = layer->label;
  }
  PostRepaint(layer);
  if (!g_observing.load(std::memory_order_acquire)) return;  // renderers need not meet at the lock
  std::lock_guard<std::mutex> lock(g_observerLock);
  if (g_observer) {
    presented.layer = id;
    presented.hwnd = layer->hwnd;
    presented.picture = copy;
    g_observer(presented);
  }
}

void UiVideoLayer_SetObserver(std::function<void(const UiVideoPresented&)> observer) {
  std::lock_guard<std::mutex> lock(g_observerLock);
  g_observer = std::move(observer);
  g_observing.store(static_cast<bool>(g_observer), std::memory_order_release);
}

RECT UiVideoLabelRect(int textWidth, int textHeight, int pictureWidth, int pictureHeight, const RECT& target) {
  RECT none = {0, 0, 0, 0};
  int tw = target.right - target.left;
  int th = target.bottom - target.top;
  if (tw < 100 || th < 70 || pictureWidth <= 0 || pictureHeight <= 0) return none;
  // The box in window pixels, then in picture pixels (never narrower than in window pixels, never
  // beyond the picture), then shown at the picture's scale.
  int lw = Even(textWidth + 10);
  int lh = Even(textHeight + 4);
  int pw = Even(static_cast<int>(static_cast<int64_t>(pictureWidth) * lw / tw));
  int ph = Even(static_cast<int>(static_cast<int64_t>(pictureHeight) * lh / th));
  if (pw < lw) {
    pw = lw;
    ph = lh;
  }
  pw = std::min(pw, pictureWidth);
  ph = std::min(ph, pictureHeight);
  RECT r = {0, 0, static_cast<LONG>(static_cast<int64_t>(pw) * tw / pictureWidth),
            static_cast<LONG>(static_cast<int64_t>(ph) * th / pictureHeight)};
  return r;
}

namespace ui_internal {

QRegion PaintVideoLayers(HWND hwnd, QPainter& painter, QPoint clientOrigin) {
  std::vector<std::shared_ptr<VideoLayer>> layers;
  {
    std::lock_guard<std::mutex> lock(g_layersLock);
    for (auto& [id, layer] : g_layers)
      if (layer->hwnd == hwnd) layers.push_back(layer);
  }
  QRegion cover;
  for (auto& layer : layers) {
    QImage picture;
    RECT t;
    std::string label;
    {
      std::lock_guard<std::mutex> lock(layer->lock);
      picture = layer->picture;
      t = layer->target;
      if (!layer->label.empty()) label = layer->label;
    }
    if (picture.isNull() || t.right - t.left < 2 || t.bottom - t.top < 2) continue;
    QRect target(t.left, t.top, t.right - t.left, t.bottom - t.top);
    target.translate(clientOrigin);
    cover += target;
    // The picture fills its target exactly and the label box lies inside it: no clip is needed
    // (a clipped scaled drawing takes Qt's slower path).
    if (target.size() == picture.size() && label.empty()) {
      painter.drawImage(target.topLeft(), picture);  // no scaling: a plain copy
      continue;
    }
    painter.save();
    if (target.size() == picture.size()) {
      painter.drawImage(target.topLeft(), picture);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(target, picture);
    }
    if (!label.empty()) {
      QFontMetrics fm(LabelFont());
      QString text = QString::fromUtf8(label.c_str());
      RECT box = UiVideoLabelRect(fm.horizontalAdvance(text), fm.height(), picture.width(), picture.height(), t);
      if (box.right > 0 && box.bottom > 0) {
        int lw = Even(fm.horizontalAdvance(text) + 10);
        int lh = Even(fm.height() + 4);
        std::string key = label + "\n" + std::to_string(lw) + "x" + std::to_string(lh);
        QImage labelImage;
        {
          std::lock_guard<std::mutex> lock(layer->lock);
          if (layer->labelImageText != key || layer->labelImage.isNull()) {
            layer->labelImage = RenderLabel(label, lw, lh);
            layer->labelImageText = key;
          }
          labelImage = layer->labelImage;
        }
        painter.drawImage(QRect(target.left(), target.top(), box.right, box.bottom), labelImage);
      }
    }
    painter.restore();
  }
  return cover;
}

}  // namespace ui_internal
