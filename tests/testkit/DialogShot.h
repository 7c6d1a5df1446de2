// A headless picture of a dialog host's window. The host animates by the
// wall clock (the modal's dimming, the dialogs' 100 ms timers), so a shot
// taken after a fixed count of fast frames would catch those half-way: the
// shot waits for a few frames and for the animations to have settled.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/ImGuiDialog.h"

namespace testkit {

class DialogShot : public win32::ImGuiDialogContent {
 public:
  DialogShot(win32::ImGuiDialogContent& view, uint32_t width, uint32_t height, int frames)
      : view_(view), width_(width), height_(height), frames_(frames) {}
  std::vector<std::string> Texts() const override { return view_.Texts(); }
  bool Frame() override {
    view_.Frame();
    ++drawn_;
    return !taken_;
  }
  /// For the host's present callback: the window's picture (top row first, A8R8G8B8) once it has
  /// settled, then the dialog ends; empty before.
  std::vector<uint32_t> TakeIfSettled() {
    if (taken_ || drawn_ < frames_ || std::chrono::steady_clock::now() - start_ < kSettle) return {};
    taken_ = true;
    std::vector<uint32_t> rows(size_t(width_) * height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint32_t> top(rows.size());
    for (uint32_t y = 0; y < height_; ++y)
      std::copy_n(rows.begin() + ptrdiff_t(y * width_), width_, top.begin() + ptrdiff_t((height_ - 1 - y) * width_));
    return top;
  }

 private:
  static constexpr std::chrono::milliseconds kSettle{500};
  win32::ImGuiDialogContent& view_;
  uint32_t width_, height_;
  int frames_;
  int drawn_ = 0;
  bool taken_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace testkit
