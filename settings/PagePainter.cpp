#include "settings/PagePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include <imgui_internal.h>
#include <litehtml/url.h>

namespace info_page {

namespace {

// The launcher's Japanese font (the one its dialogs draw with).
constexpr const char* kPageFontFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
// Most tiles of a repeated background picture, so a tiny picture over a long page stays cheap.
constexpr int kMostBackgroundTiles = 4096;

ImU32 Colour(const litehtml::web_color& c) { return IM_COL32(c.red, c.green, c.blue, c.alpha); }

ImDrawList* List(litehtml::uint_ptr hdc) { return reinterpret_cast<ImDrawList*>(hdc); }

// Reads the next character of UTF-8 text (already made valid by the reader).
unsigned NextCharacter(const char*& p, const char* end) {
  unsigned c = 0;
  const int used = ImTextCharFromUtf8(&c, p, end);
  p += used > 0 ? used : 1;
  return c;
}

}  // namespace

// ---- fonts ----

page_fonts_t::page_fonts_t(const std::string& utf8Text) : atlas_(std::make_unique<ImFontAtlas>()) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas_->GetGlyphRangesDefault());
  std::vector<bool> seen(0x10000, false);
  const char* p = utf8Text.c_str();
  const char* end = p + utf8Text.size();
  while (p < end) {
    const unsigned c = NextCharacter(p, end);
    // Dear ImGui's characters are 16 bits wide; past the plane the fallback is drawn.
    if (c == 0 || c > IM_UNICODE_CODEPOINT_MAX || c >= seen.size() || seen[c]) continue;
    if (glyphCount_ >= kPageMostGlyphs) continue;
    seen[c] = true;
    builder.AddChar(static_cast<ImWchar>(c));
    ++glyphCount_;
  }
  builder.AddChar(0xFFFD);
  builder.BuildRanges(&ranges_);

  std::ifstream file(kPageFontFile, std::ios::binary);
  if (file) fontFile_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  for (float size : kPageFontSizes) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    ImFont* font = nullptr;
    if (!fontFile_.empty()) {
      font = atlas_->AddFontFromMemoryTTF(fontFile_.data(), int(fontFile_.size()), size, &config, ranges_.Data);
    } else {
      config.SizePixels = size;
      font = atlas_->AddFontDefault(&config);
    }
    if (font) fonts_.emplace_back(size, font);
  }
  unsigned char* rgba = nullptr;
  atlas_->GetTexDataAsRGBA32(&rgba, &width_, &height_);
  if (!rgba || width_ <= 0 || height_ <= 0) return;
  pixels_.resize(size_t(width_) * size_t(height_));
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const unsigned char* px = rgba + i * 4;
    pixels_[i] = (uint32_t(px[3]) << 24) | (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2];
  }
  atlas_->ClearTexData();
}

page_fonts_t::~page_fonts_t() = default;

const ImFont* page_fonts_t::Nearest(float size) const {
  const ImFont* best = nullptr;
  float distance = 0;
  for (const auto& [baked, font] : fonts_) {
    const float d = std::fabs(baked - size);
    if (!best || d < distance) {
      best = font;
      distance = d;
    }
  }
  return best;
}

void page_fonts_t::Upload() {
  if (picture_.texture() || pixels_.empty()) return;
  atlas_->SetTexID(picture_.Update(pixels_, width_, height_));
  pixels_.clear();
  pixels_.shrink_to_fit();
}

// ---- the container ----

page_painter_t::page_painter_t(std::shared_ptr<page_fonts_t> fonts, std::string pageAddress,
                               std::function<void(const std::string&)> requestPicture)
    : fonts_(std::move(fonts)),
      pageAddress_(std::move(pageAddress)),
      baseAddress_(pageAddress_),
      requestPicture_(std::move(requestPicture)) {}

page_painter_t::~page_painter_t() = default;

const char* page_painter_t::DefaultStyleSheet() {
  // What a browser gives HTML's elements before the page's own styles.
  return R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav, aside, main, figure,
figcaption { display: block; }
head, style, script, title, meta, link, base, template, noscript { display: none; }
html { color: #000000; }
body { margin: 8px; line-height: normal; }
p, dl, ul, ol, blockquote, figure, pre { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: .83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: .83em; }
sup { vertical-align: super; font-size: .83em; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
center { text-align: center; }
blockquote { margin-left: 40px; margin-right: 40px; }
ul, ol, dir, menu { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 40px; }
hr { border: 1px inset; margin: .5em auto; }
a { color: #0000ee; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
table[border] { border: 1px outset #808080; }
table[border] td, table[border] th { border: 1px inset #808080; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
)";
}

std::string page_painter_t::Resolve(const std::string& reference) const {
  if (baseAddress_.empty()) return reference;
  std::string address = litehtml::resolve(litehtml::url(baseAddress_), litehtml::url(reference)).string();
  // The engine drops a "file" address's empty host: "file:/x" is given back its "file:///x".
  if (address.rfind("file:/", 0) == 0 && address.rfind("file://", 0) != 0) address.insert(5, "//");
  return address;
}

std::string page_painter_t::PictureAddress(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
  // A stylesheet's pictures are named from the stylesheet's address; the page's own styles have none.
  if (!baseurl || !*baseurl) return Resolve(src);
  page_painter_t relative(nullptr, Resolve(baseurl), nullptr);
  return relative.Resolve(src);
}

void page_painter_t::SetPicture(const std::string& address, std::unique_ptr<page_picture_t> picture) {
  picture_t& slot = pictures_[address];
  if (!picture || picture->width <= 0 || picture->height <= 0) {
    slot.failed = true;
    return;
  }
  slot.width = picture->width;
  slot.height = picture->height;
  slot.decoded = std::move(picture);
}

void page_painter_t::UploadPictures() {
  if (fonts_) fonts_->Upload();
  for (auto& [address, picture] : pictures_) {
    if (!picture.decoded) continue;
    picture.texture = std::make_unique<win32::ImGuiPicture>();
    picture.texture->Update(picture.decoded->pixels, picture.width, picture.height);
    picture.decoded.reset();
  }
}

void page_painter_t::SetViewport(int width, int height) {
  viewWidth_ = std::max(1, width);
  viewHeight_ = std::max(1, height);
}

std::optional<std::string> page_painter_t::TakeClickedLink() {
  std::optional<std::string> link = std::move(clicked_);
  clicked_.reset();
  return link;
}

void page_painter_t::Draw(litehtml::document& document, ImDrawList* list, int x, int y,
                          const litehtml::position& clip) {
  drawing_ = list;
  clipDepth_ = 0;
  document.draw(reinterpret_cast<litehtml::uint_ptr>(list), x, y, &clip);
  // A clip the engine left open is closed, so the dialog's own clip comes back.
  for (; clipDepth_ > 0; --clipDepth_) list->PopClipRect();
  drawing_ = nullptr;
}

litehtml::uint_ptr page_painter_t::create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style,
                                               unsigned int decoration, litehtml::font_metrics* fm) {
  font_t font;
  font.size = static_cast<float>(std::clamp(size, 4, 200));
  font.baked = fonts_ ? fonts_->Nearest(font.size) : nullptr;
  font.bold = weight >= 600;
  font.decoration = decoration;
  if (font.baked && font.baked->FontSize > 0) {
    const float scale = font.size / font.baked->FontSize;
    font.ascent = int(std::lround(font.baked->Ascent * scale));
    font.descent = int(std::lround(-font.baked->Descent * scale));
  } else {
    font.ascent = int(std::lround(font.size * 0.86f));
    font.descent = int(std::lround(font.size * 0.14f));
  }
  font.xHeight = std::max(1, font.ascent / 2);
  if (fm) {
    fm->ascent = font.ascent;
    fm->descent = font.descent;
    fm->height = font.ascent + font.descent;
    fm->x_height = font.xHeight;
    fm->draw_spaces = (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough)) != 0;
  }
  const litehtml::uint_ptr handle = nextFont_++;
  fontTable_[handle] = font;
  return handle;
}

void page_painter_t::delete_font(litehtml::uint_ptr hFont) { fontTable_.erase(hFont); }

int page_painter_t::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto it = fontTable_.find(hFont);
  if (it == fontTable_.end() || !text) return 0;
  const font_t& font = it->second;
  if (!font.baked) return int(std::strlen(text) * font.size / 2);
  const float width = font.baked->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text).x;
  return int(std::ceil(width)) + (font.bold ? 1 : 0);
}

void page_painter_t::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                               litehtml::web_color color, const litehtml::position& pos) {
  ImDrawList* list = List(hdc);
  auto it = fontTable_.find(hFont);
  if (!list || !text || it == fontTable_.end()) return;
  const font_t& font = it->second;
  const float baseline = float(pos.bottom() - font.descent);
  const ImU32 colour = Colour(color);
  if (font.baked && fonts_ && fonts_->texture()) {
    const ImVec2 at(float(pos.x), baseline - float(font.ascent));
    list->PushTextureID(fonts_->texture());
    list->AddText(font.baked, font.size, at, colour, text);
    // No bold face is installed: the bold one is drawn twice, a pixel apart.
    if (font.bold) list->AddText(font.baked, font.size, ImVec2(at.x + 1, at.y), colour, text);
    list->PopTextureID();
  }
  const float right = float(pos.x + text_width(text, hFont));
  if (font.decoration & litehtml::font_decoration_underline)
    list->AddLine(ImVec2(float(pos.x), baseline + 1.5f), ImVec2(right, baseline + 1.5f), colour);
  if (font.decoration & litehtml::font_decoration_linethrough) {
    const float middle = baseline - float(font.xHeight) / 2;
    list->AddLine(ImVec2(float(pos.x), middle), ImVec2(right, middle), colour);
  }
}

int page_painter_t::pt_to_px(int pt) const { return pt * 96 / 72; }

int page_painter_t::get_default_font_size() const { return kPageDefaultFontSize; }

const litehtml::tchar_t* page_painter_t::get_default_font_name() const { return "sans-serif"; }

void page_painter_t::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  ImDrawList* list = List(hdc);
  if (!list) return;
  const ImVec2 a(float(marker.pos.x), float(marker.pos.y));
  const ImVec2 b(float(marker.pos.right()), float(marker.pos.bottom()));
  const ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
  const float radius = std::max(1.0f, (b.x - a.x) / 2);
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
      list->AddCircle(centre, radius, Colour(marker.color));
      break;
    case litehtml::list_style_type_disc:
      list->AddCircleFilled(centre, radius, Colour(marker.color));
      break;
    case litehtml::list_style_type_square:
      list->AddRectFilled(a, b, Colour(marker.color));
      break;
    default:
      break;  // numbered marks come as text
  }
}

void page_painter_t::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
  if (!src || !*src) return;
  const std::string address = PictureAddress(src, baseurl);
  if (pictures_.count(address)) return;
  pictures_[address];  // asked for once
  if (requestPicture_) requestPicture_(address);
}

const page_painter_t::picture_t* page_painter_t::Picture(const litehtml::tchar_t* src,
                                                         const litehtml::tchar_t* baseurl) const {
  if (!src || !*src) return nullptr;
  auto it = pictures_.find(PictureAddress(src, baseurl));
  if (it == pictures_.end() || it->second.failed || it->second.width <= 0) return nullptr;
  return &it->second;
}

void page_painter_t::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                    litehtml::size& sz) {
  const picture_t* picture = Picture(src, baseurl);
  sz.width = picture ? picture->width : 0;
  sz.height = picture ? picture->height : 0;
}

void page_painter_t::DrawPicture(ImDrawList* list, const picture_t& picture, const litehtml::background_paint& bg) {
  if (!picture.texture || !picture.texture->texture()) return;
  const int w = bg.image_size.width > 0 ? bg.image_size.width : picture.width;
  const int h = bg.image_size.height > 0 ? bg.image_size.height : picture.height;
  if (w <= 0 || h <= 0) return;
  const litehtml::position& box = bg.clip_box;
  list->PushClipRect(ImVec2(float(box.x), float(box.y)), ImVec2(float(box.right()), float(box.bottom())), true);
  int startX = bg.position_x, startY = bg.position_y;
  int countX = 1, countY = 1;
  const bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
  const bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
  if (repeatX) {
    while (startX > box.x) startX -= w;
    countX = (box.right() - startX + w - 1) / w;
  }
  if (repeatY) {
    while (startY > box.y) startY -= h;
    countY = (box.bottom() - startY + h - 1) / h;
  }
  if (countX > 0 && countY > 0 && int64_t(countX) * countY <= kMostBackgroundTiles) {
    for (int ty = 0; ty < countY; ++ty)
      for (int tx = 0; tx < countX; ++tx) {
        const ImVec2 a(float(startX + tx * w), float(startY + ty * h));
        list->AddImage(picture.texture->texture(), a, ImVec2(a.x + float(w), a.y + float(h)));
      }
  }
  list->PopClipRect();
}

void page_painter_t::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  ImDrawList* list = List(hdc);
  if (!list) return;
  const litehtml::position& box = bg.clip_box;
  if (bg.color.alpha)
    list->AddRectFilled(ImVec2(float(box.x), float(box.y)), ImVec2(float(box.right()), float(box.bottom())),
                        Colour(bg.color));
  if (const picture_t* picture = Picture(bg.image.c_str(), bg.baseurl.c_str())) DrawPicture(list, *picture, bg);
}

void page_painter_t::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& pos, bool) {
  ImDrawList* list = List(hdc);
  if (!list) return;
  const auto side = [list](const litehtml::border& border, ImVec2 a, ImVec2 b) {
    if (border.width <= 0 || border.style <= litehtml::border_style_hidden) return;
    list->AddRectFilled(a, b, Colour(border.color));
  };
  const float l = float(pos.x), t = float(pos.y), r = float(pos.right()), b = float(pos.bottom());
  side(borders.top, ImVec2(l, t), ImVec2(r, t + float(borders.top.width)));
  side(borders.bottom, ImVec2(l, b - float(borders.bottom.width)), ImVec2(r, b));
  side(borders.left, ImVec2(l, t), ImVec2(l + float(borders.left.width), b));
  side(borders.right, ImVec2(r - float(borders.right.width), t), ImVec2(r, b));
}

void page_painter_t::set_caption(const litehtml::tchar_t*) {}

void page_painter_t::set_base_url(const litehtml::tchar_t* base_url) {
  if (base_url && *base_url) baseAddress_ = Resolve(base_url);
}

void page_painter_t::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void page_painter_t::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (url && *url) clicked_ = Resolve(url);
}

void page_painter_t::set_cursor(const litehtml::tchar_t* cursor) {
  handCursor_ = cursor && std::strcmp(cursor, "pointer") == 0;
}

void page_painter_t::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  // Only ASCII letters change case: the page's Japanese has none.
  if (tt == litehtml::text_transform_uppercase)
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  else if (tt == litehtml::text_transform_lowercase)
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  else if (tt == litehtml::text_transform_capitalize && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = char(text[0] - 32);
}

void page_painter_t::import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) {
  // Outside stylesheets are not fetched: the page's styles are its own <style> blocks.
  text.clear();
}

void page_painter_t::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
  if (!drawing_) return;
  drawing_->PushClipRect(ImVec2(float(pos.x), float(pos.y)), ImVec2(float(pos.right()), float(pos.bottom())), true);
  ++clipDepth_;
}

void page_painter_t::del_clip() {
  if (!drawing_ || clipDepth_ == 0) return;
  drawing_->PopClipRect();
  --clipDepth_;
}

void page_painter_t::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, viewWidth_, viewHeight_);
}

std::shared_ptr<litehtml::element> page_painter_t::create_element(const litehtml::tchar_t*,
                                                                  const litehtml::string_map&,
                                                                  const std::shared_ptr<litehtml::document>&) {
  return nullptr;
}

void page_painter_t::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = media.device_width = viewWidth_;
  media.height = media.device_height = viewHeight_;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void page_painter_t::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  language = "ja";
  culture = "ja-JP";
}

namespace {

// Marks a Japanese line neither starts with (closing) nor ends with (opening).
bool ClosingMark(char32_t c) {
  static constexpr std::u32string_view kClosing = U"、。，．・：；？！ー々ゝゞヽヾ」』）］｝〕〉》】〟,.!?:;)]}";
  return kClosing.find(c) != std::u32string_view::npos;
}
bool OpeningMark(char32_t c) {
  static constexpr std::u32string_view kOpening = U"「『（［｛〔〈《【〝([{";
  return kOpening.find(c) != std::u32string_view::npos;
}
bool Ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FCC; }
bool Space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

void page_painter_t::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                                const std::function<void(const litehtml::tchar_t*)>& on_space) {
  std::string word;
  // The opening marks at the end of `word`, in bytes: they go with what follows when a break comes there.
  size_t opening = 0;
  // Whether the word may end before the next character (it ends with an ideograph or a mark after one).
  bool breakable = false;
  const auto flush = [&](size_t keep) {
    if (word.size() > keep) on_word(word.substr(0, word.size() - keep).c_str());
    word.erase(0, word.size() - keep);
  };
  const char* const end = text + std::strlen(text);
  for (const char* at = text; at < end;) {
    const char* const from = at;
    const char32_t c = NextCharacter(at, end);
    const std::string bytes(from, at);
    const size_t length = bytes.size();
    if (Space(c)) {
      flush(0);
      on_space(bytes.c_str());
      opening = 0;
      breakable = false;
    } else if (Ideograph(c)) {
      flush(opening);
      word += bytes;
      opening = 0;
      breakable = true;
    } else if (breakable && ClosingMark(c)) {
      word += bytes;
    } else {
      if (breakable) flush(0);
      word += bytes;
      opening = OpeningMark(c) ? opening + length : 0;
      breakable = false;
    }
  }
  flush(0);
}

}  // namespace info_page
