// The shared tooltip balloon's text: a text balloon of the balloon list,
// hidden from the list's own drawing since the widget list draws it.

#include <memory>
#include <string>

#include "menu/Balloon.h"
#include "menu/Menu2Widgets.h"

namespace menu2 {

namespace {
class TextBalloon : public Balloon {
 public:
  explicit TextBalloon(std::shared_ptr<CBalloon> balloon) : balloon_(std::move(balloon)) {}
  ~TextBalloon() override { CBalloon::Delete(balloon_.get()); }
  void AddFlags(uint32_t flags) override { balloon_->flags |= flags; }
  void Draw() override { balloon_->Draw(); }

 private:
  std::shared_ptr<CBalloon> balloon_;
};
}  // namespace

BalloonFactory MakeTextBalloon(const char* text, int style) {
  std::string copy = text ? text : "";
  return [copy, style](long x, long y) -> std::unique_ptr<Balloon> {
    std::shared_ptr<CBalloon> made = CBalloon::NewText(int(x), int(y), copy.c_str(), nullptr);
    if (!made) return nullptr;
    if (style == 1) made->flags |= balloon_flag::kTailTop;
    if (style == 2) made->flags |= balloon_flag::kTailBottom;
    return std::make_unique<TextBalloon>(std::move(made));
  };
}

}  // namespace menu2
