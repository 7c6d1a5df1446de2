// The launcher's information page as a server or the document folder may
// send it: read (bounded, any encoding made UTF-8), then parsed, laid out at
// a width taken from the input and drawn into a draw list by the HTML engine
// through the page's container, every picture it names a small one. Whatever
// the reader lets through must be valid UTF-8 and must not harm the engine,
// whatever its styles say.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>
#include <litehtml/litehtml.h>

#include "settings/PagePainter.h"
#include "settings/PageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + data[0] * 4;  // up to a little over the tab's width
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<std::string> text = info_page::ReadPage(bytes);
  if (!text) return 0;
  if (info_page::SanitizeUtf8(*text) != *text) std::abort();
  // Without fonts the container measures every character alike: the layout is what is tried. Every
  // picture arrives at once, three pixels by two, so backgrounds and images are placed and drawn.
  info_page::page_painter_t* self = nullptr;
  info_page::page_painter_t painter(nullptr, "http://127.0.0.1/info/", [&self](const std::string& address) {
    auto picture = std::make_unique<info_page::page_picture_t>();
    picture->width = 3;
    picture->height = 2;
    picture->pixels.assign(6, 0xFF808080u);
    self->SetPicture(address, std::move(picture));
  });
  self = &painter;
  painter.SetViewport(width, 400);
  litehtml::context context;
  context.load_master_stylesheet(info_page::page_painter_t::DefaultStyleSheet());
  auto document = litehtml::document::createFromUTF8(text->c_str(), &painter, &context);
  if (!document) return 0;
  document->render(width);
  if (document->height() < 0) std::abort();
  static ImDrawListSharedData* shared = [] {
    auto* made = new ImDrawListSharedData();
    made->ClipRectFullscreen = ImVec4(-8192, -8192, 8192, 8192);
    made->SetCircleTessellationMaxError(0.3f);
    return made;
  }();
  ImDrawList list(shared);
  list._ResetForNewFrame();
  list.PushClipRect(ImVec2(0, 0), ImVec2(float(width), 400));
  // At the page's own size and zoomed out, as a fitted page is.
  painter.Draw(*document, &list, ImVec2(0, 0), 1.0f, litehtml::position(0, 0, width, 400));
  painter.Draw(*document, &list, ImVec2(0, 0), 0.5f, litehtml::position(0, 0, width, 800));
  litehtml::position::vector redraw;
  document->on_mouse_over(10, 10, 10, 10, redraw);
  document->on_lbutton_down(10, 10, 10, 10, redraw);
  document->on_lbutton_up(10, 10, 10, 10, redraw);
  (void)painter.TakeClickedLink();
  return 0;
}
