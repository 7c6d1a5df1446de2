// The launcher's information page as a server or the document folder may
// send it: read (bounded, any encoding made UTF-8), then parsed, laid out at
// a width taken from the input and drawn (without a draw list) by the HTML
// engine through the page's container. Whatever the reader lets through
// must be valid UTF-8 and must not harm the engine.
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  // Without fonts the container measures every character alike: the layout is what is tried.
  info_page::page_painter_t painter(nullptr, "http://127.0.0.1/info/", nullptr);
  painter.SetViewport(width, 400);
  litehtml::context context;
  context.load_master_stylesheet(info_page::page_painter_t::DefaultStyleSheet());
  auto document = litehtml::document::createFromUTF8(text->c_str(), &painter, &context);
  if (!document) return 0;
  document->render(width);
  if (document->height() < 0) std::abort();
  litehtml::position clip(0, 0, width, 400);
  document->draw(0, 0, 0, &clip);
  litehtml::position::vector redraw;
  document->on_mouse_over(10, 10, 10, 10, redraw);
  document->on_lbutton_down(10, 10, 10, 10, redraw);
  document->on_lbutton_up(10, 10, 10, 10, redraw);
  (void)painter.TakeClickedLink();
  return 0;
}
