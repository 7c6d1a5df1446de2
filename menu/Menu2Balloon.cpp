// The shared tooltip balloon's text: by default a plain box with the menu
// font, until the balloon library's text balloon is plugged in.

#include <string>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "menu/Menu2Draw.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"
#include "platform/d3dx9/D3DXMath.h"

namespace menu2 {

namespace {
/// A dark box with the text, its top centre at the anchor.
class PlainTextBalloon : public Balloon {
 public:
  PlainTextBalloon(std::string text, long x, long y) : text_(std::move(text)), x_(x), y_(y) {}
  void AddFlags(uint32_t flags) override { flags_ |= flags; }
  void Draw() override {
    auto font = GetMenuFont(16, 1, false, false, 0, 0);
    if (!font || !Device()) return;
    win32::SIZE size{};
    font->MeasureText(&size, text_.c_str());
    const int pad = 4;
    RECT box{int32_t(x_ - size.cx / 2 - pad), int32_t(y_), int32_t(x_ + size.cx / 2 + pad + 1),
             int32_t(y_ + size.cy + 2 * pad)};
    D3D_ColorFillRect(&box, kBack);
    font->DefaultColor = font->CurrentColor = kText;
    font->OneShotColor = 0;
    font->Draw(float(box.left + pad), float(box.top + pad), nullptr, 0, text_.c_str(),
               text_.c_str() + text_.size());
  }

 private:
  static constexpr uint32_t kBack = 0xE0202040u, kText = 0xFFFFFFFFu;
  std::string text_;
  long x_, y_;
  uint32_t flags_ = 0;
};

TextBalloonMaker& Maker() {
  static TextBalloonMaker maker;
  return maker;
}
}  // namespace

void SetTextBalloonMaker(TextBalloonMaker maker) { Maker() = std::move(maker); }

BalloonFactory MakeTextBalloon(const char* text, int style) {
  std::string copy = text ? text : "";
  return [copy, style](long x, long y) -> std::unique_ptr<Balloon> {
    if (Maker()) return Maker()(copy.c_str(), style, x, y);
    return std::make_unique<PlainTextBalloon>(copy, x, y);
  };
}

}  // namespace menu2
