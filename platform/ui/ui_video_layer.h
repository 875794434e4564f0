// Video layers: pictures that other threads show in a window. A window's widget paints its layers
// after its backing store (over the window's own paint, under its child windows), each picture
// stretched into its target rectangle, with an optional text label at the target's top-left.
//
// Every call may come from any thread and none waits for the UI thread: Present copies the picture
// (or keeps a held one without copying) and posts one repaint of the window. A layer whose window is gone ignores
// every call; destroying the window forgets its layers' pictures.
#pragma once
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "afx.h"

// One picture for a layer: 32-bit RGB rows (B, G, R, unused byte), `stride` bytes apart.
struct UiVideoPicture {
  const BYTE* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool topFirst = true;  // false: the first row in memory is the picture's bottom row
  // The part of the upright picture that fills the target (empty: the whole picture).
  RECT source = {0, 0, 0, 0};
  // Set when the pixels stay unchanged for as long as it is held: a picture with its rows top
  // first is then shown where it lies (the layer keeps `hold`), not copied.
  std::shared_ptr<const BYTE> hold;
};

// A new layer of the window, showing nothing until its first picture; 0 when hwnd is not a window.
uint32_t UiVideoLayer_Create(HWND hwnd);
// Removes the layer (and its picture) from its window; unknown ids are ignored.
void UiVideoLayer_Destroy(uint32_t layer);
// The rectangle, in the window's client coordinates, the picture fills. A target narrower or lower
// than 2 pixels shows nothing.
void UiVideoLayer_SetTarget(uint32_t layer, const RECT& target);
// UTF-8 text shown over the picture's top-left corner; null or empty removes the label.
void UiVideoLayer_SetLabel(uint32_t layer, const char* text);
// Shows the picture (brought upright, cropped to its source part; copied unless held and top first).
void UiVideoLayer_Present(uint32_t layer, const UiVideoPicture& picture);

// What each Present showed: the window, the upright cropped picture, its target and label. Called
// on the presenting thread after the copy; tests and tools use it. Null removes the observer.
struct UiVideoPresented {
  uint32_t layer;
  HWND hwnd;
  QImage picture;
  RECT target;
  std::string label;
};
void UiVideoLayer_SetObserver(std::function<void(const UiVideoPresented&)> observer);

// The label box of a picture of pictureWidth x pictureHeight shown in target, for a text whose
// extent is textWidth x textHeight in window pixels: empty below a 100 x 70 target. Window
// coordinates, relative to the target's top-left.
RECT UiVideoLabelRect(int textWidth, int textHeight, int pictureWidth, int pictureHeight, const RECT& target);

// The client rectangle of a window from any thread (the registry keeps a copy); FALSE, and an
// empty rectangle, for a dead handle.
BOOL GetClientRect(HWND hwnd, RECT* rect);
