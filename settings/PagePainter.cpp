/*
 * Lays out and paints an HTML page for litehtml through Dear ImGui. Glyphs are baked to plain
 * pixels when the fonts are built, and pictures are asked for by resolved address and stored when
 * they come. Both become textures in a later upload step that needs the OpenGL context. Measuring
 * works from the baked metrics and stored sizes alone, so layout can run before an upload. Draw
 * records the list, origin, zoom and view that the engine's drawing callbacks then read, so those
 * callbacks give right positions only while it runs.
 */
#include "settings/PagePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>
#include <litehtml/url.h>

#include "platform/fonts/LineBreaks.h"

namespace info_page {

namespace {

ImU32 Colour(const litehtml::web_color& c) { return IM_COL32(c.red, c.green, c.blue, c.alpha); }

// The engine hands this handle back untouched from Draw, so a null list arrives here as null and
// each drawing callback tests for it.
ImDrawList* List(litehtml::uint_ptr hdc) { return reinterpret_cast<ImDrawList*>(hdc); }

// Reads the next character of UTF-8 text (already made valid by the reader).
unsigned NextCharacter(const char*& p, const char* end) {
  unsigned c = 0;
  const int used = ImTextCharFromUtf8(&c, p, end);
  // Moves on by at least one byte even when nothing was decoded, so a loop over the text always
  // ends.
  p += used > 0 ? used : 1;
  return c;
}

// One axis of a background: the part of the box in view that the picture's copies cover, and the picture's
// coordinate (in picture widths) at both ends. In 64 bits: a style's position may be anywhere an int reaches.
struct tile_span_t {
  bool shown = false;
  double from = 0, to = 0, t0 = 0, t1 = 0;
};
// Works on half-open ranges: the box is first cut to the view, then to the picture's copies. With
// a box of 0 to 100, a view from 30 to 230, and copies of size 40 placed at 10, the range is 30 to
// 100. Repeating, it starts 20 pixels into a copy, giving coordinates 0.5 to 2.25. Not repeating,
// it is cut to 30 to 50, giving 0.5 to 1.
tile_span_t TileSpan(int64_t boxFrom, int64_t boxSize, int64_t viewFrom, int64_t viewSize, int64_t at, int64_t size,
                     bool repeat) {
  const int64_t from = std::max(boxFrom, viewFrom), to = std::min(boxFrom + boxSize, viewFrom + viewSize);
  // A size of zero or less would divide by zero below; an empty range means the box and the view
  // do not meet.
  if (size <= 0 || from >= to) return {};
  if (repeat) {
    // How far into its copy the first shown pixel lies: one remainder, not a walk over the copies.
    const int64_t into = ((from - at) % size + size) % size;
    // The remainder was lifted into 0 to size - 1, because C++ gives a negative one when the copy
    // starts right of the range: from 0, at 10 and size 40 give -10, then 30. The end coordinate
    // is not wrapped, so it grows past 1 by one for each further copy.
    return {true, double(from), double(to), double(into) / double(size), double(into + (to - from)) / double(size)};
  }
  const int64_t a = std::max(from, at), b = std::min(to, at + size);
  if (a >= b) return {};
  return {true, double(a), double(b), double(a - at) / double(size), double(b - at) / double(size)};
}

}  // namespace

// Solves the two axes separately and joins them into one rectangle. The view must be in the same
// page pixels as the clip box and the position.
background_tiles_t BackgroundTiles(const litehtml::background_paint& bg, int pictureWidth, int pictureHeight,
                                   const litehtml::position& view) {
  // A size the style leaves at zero falls back to the picture's own. If that is zero too, TileSpan
  // reports nothing shown.
  const int64_t w = bg.image_size.width > 0 ? bg.image_size.width : pictureWidth;
  const int64_t h = bg.image_size.height > 0 ? bg.image_size.height : pictureHeight;
  const bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
  const bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
  const litehtml::position& box = bg.clip_box;
  const tile_span_t x = TileSpan(box.x, box.width, view.x, view.width, bg.position_x, w, repeatX);
  const tile_span_t y = TileSpan(box.y, box.height, view.y, view.height, bg.position_y, h, repeatY);
  // A picture off the view on one axis is out of view altogether, whatever the other axis says.
  if (!x.shown || !y.shown) return {};
  return {true, x.from, y.from, x.to, y.to, x.t0, y.t0, x.t1, y.t1};
}

// ---- fonts ----

page_fonts_t::page_fonts_t(const std::string& utf8Text) : atlas_(std::make_unique<ImFontAtlas>()) {
  // Collects the characters wanted before any font is added, since all sizes are baked from the
  // same ranges.
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas_->GetGlyphRangesDefault());
  // One flag for each 16-bit character, so a repeated character counts once towards the limit.
  std::vector<bool> seen(0x10000, false);
  const char* p = utf8Text.c_str();
  const char* end = p + utf8Text.size();
  while (p < end) {
    const unsigned c = NextCharacter(p, end);
    // Dear ImGui's characters are 16 bits wide; past the plane the fallback is drawn.
    if (c == 0 || c > IM_UNICODE_CODEPOINT_MAX || c >= seen.size() || seen[c]) continue;
    // Characters past the limit are passed over without being marked. ASCII characters in the text
    // count towards it too, although the default ranges already hold them.
    if (glyphCount_ >= kPageMostGlyphs) continue;
    seen[c] = true;
    builder.AddChar(static_cast<ImWchar>(c));
    ++glyphCount_;
  }
  // The replacement character is added outside the limit, so a full page still has it for the
  // glyphs it lacks.
  builder.AddChar(0xFFFD);
  // Dear ImGui keeps a pointer to these ranges until the atlas is built, which is why they live in
  // a member and not in a local.
  builder.BuildRanges(&ranges_);

  for (float size : kPageFontSizes) {
    ImFontConfig config;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    // The face the launcher's dialogs draw with, from the program's one mapped copy of it.
    ImFont* font = win32::AddJapaneseFace(*atlas_, size, config, ranges_.Data);
    if (!font) {
      // The built-in font takes its size from the config; left at zero it would come out at its
      // own default size for each entry.
      config.SizePixels = size;
      font = atlas_->AddFontDefault(&config);
    }
    if (font) fonts_.emplace_back(size, font);
  }
  // Asking for the pixels is what builds the atlas, so all fonts must be added by now. The buffer
  // belongs to the atlas.
  unsigned char* rgba = nullptr;
  atlas_->GetTexDataAsRGBA32(&rgba, &width_, &height_);
  // Leaves the pixel store empty, which makes Upload do nothing.
  if (!rgba || width_ <= 0 || height_ <= 0) return;
  pixels_.resize(size_t(width_) * size_t(height_));
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const unsigned char* px = rgba + i * 4;
    // Reorders the bytes R, G, B, A into one A8R8G8B8 number: 11 22 33 80 in hexadecimal becomes
    // 0x80112233.
    pixels_[i] = (uint32_t(px[3]) << 24) | (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2];
  }
  // Frees the atlas's own copy of the pixels. The glyph metrics stay, so text can still be
  // measured.
  atlas_->ClearTexData();
}

page_fonts_t::~page_fonts_t() = default;

// The comparison is strict, so a tie goes to the earlier and smaller size: 14 lies between 12 and
// 16 and gets 12. Returns null when no font was baked.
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

// Does nothing once the texture exists or when there are no pixels, so it can be called
// repeatedly. It needs a current OpenGL context.
void page_fonts_t::Upload() {
  if (picture_.texture() || pixels_.empty()) return;
  // The atlas must know its texture, as Dear ImGui checks it against the list's current texture
  // when text is added.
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

// With no base address the reference is returned as it stands. The repair of a file address
// inserts at index 5, just past "file:", and leaves alone an address that already has two slashes
// there.
std::string page_painter_t::Resolve(const std::string& reference) const {
  if (baseAddress_.empty()) return reference;
  std::string address = litehtml::resolve(litehtml::url(baseAddress_), litehtml::url(reference)).string();
  // The engine drops a "file" address's empty host: "file:/x" is given back its "file:///x".
  if (address.rfind("file:/", 0) == 0 && address.rfind("file://", 0) != 0) address.insert(5, "//");
  return address;
}

// Both load_image and Picture build their key here, so a picture is looked up under the address it
// was requested by.
std::string page_painter_t::PictureAddress(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
  // A stylesheet's pictures are named from the stylesheet's address; the page's own styles have none.
  if (!baseurl || !*baseurl) return Resolve(src);
  // A short-lived painter serves only as a holder of another base address; Resolve touches neither
  // fonts nor the callback. With a stylesheet "css/a.css", the picture "b.png" comes out as
  // "css/b.png" under the page's folder.
  page_painter_t relative(nullptr, Resolve(baseurl), nullptr);
  return relative.Resolve(src);
}

// The address must be the resolved one given to requestPicture_, since it is the map's key. A null
// or sizeless picture marks the slot failed, and Picture then treats it as absent.
void page_painter_t::SetPicture(const std::string& address, std::unique_ptr<page_picture_t> picture) {
  picture_t& slot = pictures_[address];
  if (!picture || picture->width <= 0 || picture->height <= 0) {
    slot.failed = true;
    return;
  }
  // The size is kept apart from the pixels because layout still needs it after UploadPictures has
  // freed them.
  slot.width = picture->width;
  slot.height = picture->height;
  slot.decoded = std::move(picture);
}

// Handles only slots that still hold decoded pixels, so calling it again costs little more than a
// walk over the map. It must run in the OpenGL context the page is drawn in.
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
  // Kept at one or more, so the engine never lays out against an empty or negative area.
  viewWidth_ = std::max(1, width);
  viewHeight_ = std::max(1, height);
}

std::optional<std::string> page_painter_t::TakeClickedLink() {
  std::optional<std::string> link = std::move(clicked_);
  // Moving from an optional leaves it engaged, so without this reset the same click would be
  // reported again.
  clicked_.reset();
  return link;
}

// The state is set before the engine is called, because its callbacks reach the page's place and
// zoom only through these members.
void page_painter_t::Draw(litehtml::document& document, ImDrawList* list, ImVec2 origin, float scale,
                          const litehtml::position& clip) {
  drawing_ = list;
  clipDepth_ = 0;
  origin_ = origin;
  // A zoom of zero or less falls back to 1, since it would collapse or mirror the page.
  scale_ = scale > 0 ? scale : 1.0f;
  clip_ = clip;
  // The engine draws from 0, 0 and stays in page pixels; At adds the origin and the zoom
  // afterwards.
  document.draw(reinterpret_cast<litehtml::uint_ptr>(list), 0, 0, &clip);
  // A clip the engine left open is closed, so the dialog's own clip comes back.
  if (list)
    for (; clipDepth_ > 0; --clipDepth_) list->PopClipRect();
  // Outside a draw, set_clip and del_clip find no list and do nothing.
  drawing_ = nullptr;
}

// Multiplies in double and narrows last. With an origin of 100 and a zoom of 1.5, page point 10
// lands at 115.
ImVec2 page_painter_t::At(double x, double y) const {
  return ImVec2(origin_.x + float(x * scale_), origin_.y + float(y * scale_));
}

// The face name and the italic style are ignored: the nearest baked size is chosen and its metrics
// are scaled to the wanted size. All metrics are in unzoomed page pixels.
litehtml::uint_ptr page_painter_t::create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style,
                                               unsigned int decoration, litehtml::font_metrics* fm) {
  font_t font;
  font.size = static_cast<float>(std::clamp(size, kPageLeastFontSize, kPageMostFontSize));
  font.baked = fonts_ ? fonts_->Nearest(font.size) : nullptr;
  font.bold = weight >= 600;
  font.decoration = decoration;
  if (font.baked && font.baked->FontSize > 0) {
    // For size 24 the sizes 20 and 28 are equally near, so 20 is taken and its metrics grow by
    // 1.2. Dear ImGui's descent is negative below the baseline, hence the sign change.
    const float scale = font.size / font.baked->FontSize;
    font.ascent = int(std::lround(font.baked->Ascent * scale));
    font.descent = int(std::lround(-font.baked->Descent * scale));
  } else {
    // Without a baked font the two shares add up to the full size: 16 gives an ascent of 14 and a
    // descent of 2.
    font.ascent = int(std::lround(font.size * 0.86f));
    font.descent = int(std::lround(font.size * 0.14f));
  }
  font.xHeight = std::max(1, font.ascent / 2);
  if (fm) {
    fm->ascent = font.ascent;
    fm->descent = font.descent;
    fm->height = font.ascent + font.descent;
    fm->x_height = font.xHeight;
    // Asks the engine to draw spaces as well, so that a line under or through the text runs
    // unbroken between words.
    fm->draw_spaces = (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough)) != 0;
  }
  // Handles start at 1 and are not reused after delete_font, so a stale one is simply not found.
  const litehtml::uint_ptr handle = nextFont_++;
  fontTable_[handle] = font;
  return handle;
}

void page_painter_t::delete_font(litehtml::uint_ptr hFont) { fontTable_.erase(hFont); }

// Measures at the unzoomed size, so zooming does not change where lines break. An unknown font or
// null text is zero wide.
int page_painter_t::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto it = fontTable_.find(hFont);
  if (it == fontTable_.end() || !text) return 0;
  const font_t& font = it->second;
  // Without a font each byte counts as half the font size: "abc" at 16 is 24 wide. A Japanese
  // character of three UTF-8 bytes is also 24.
  if (!font.baked) return int(std::strlen(text) * font.size / 2);
  const float width = font.baked->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text).x;
  // Rounded up so the glyphs fit their box, plus one for the shifted second pass of bold text:
  // 30.2 becomes 32 when bold.
  return int(std::ceil(width)) + (font.bold ? 1 : 0);
}

void page_painter_t::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                               litehtml::web_color color, const litehtml::position& pos) {
  ImDrawList* list = List(hdc);
  auto it = fontTable_.find(hFont);
  if (!list || !text || it == fontTable_.end()) return;
  const font_t& font = it->second;
  // The baseline is found from the bottom of the box: y 100, height 16 and descent 2 give 114, and
  // an ascent of 14 puts the glyphs' top back at 100.
  const double baseline = double(pos.y) + pos.height - font.descent;
  const ImU32 colour = Colour(color);
  // Until the fonts are uploaded the glyphs are left out, but the decoration lines below are still
  // drawn.
  if (font.baked && fonts_ && fonts_->texture()) {
    // Scaled as a whole with the page: the same baked glyphs, so the text keeps the width it was laid out at.
    const ImVec2 at = At(pos.x, baseline - font.ascent);
    // Dear ImGui expects the font's atlas texture to be the list's current one; the matching pop
    // gives the dialog its own back.
    list->PushTextureID(fonts_->texture());
    list->AddText(font.baked, font.size * scale_, at, colour, text);
    // No bold face is installed: the bold one is drawn twice, a pixel apart.
    if (font.bold) list->AddText(font.baked, font.size * scale_, ImVec2(at.x + 1, at.y), colour, text);
    list->PopTextureID();
  }
  // Uses the laid-out width, so the lines end where the engine believes the word ends. Both
  // decorations may be set at once.
  const double right = double(pos.x) + text_width(text, hFont);
  if (font.decoration & litehtml::font_decoration_underline)
    list->AddLine(At(pos.x, baseline + 1.5), At(right, baseline + 1.5), colour, scale_);
  if (font.decoration & litehtml::font_decoration_linethrough) {
    const double middle = baseline - font.xHeight / 2.0;
    list->AddLine(At(pos.x, middle), At(right, middle), colour, scale_);
  }
}

// Multiplies before dividing, as 96 / 72 in integers would be 1. 12 points give 16 pixels, and 10
// give 13, the fraction being dropped.
int page_painter_t::pt_to_px(int pt) const { return pt * 96 / 72; }

int page_painter_t::get_default_font_size() const { return kPageDefaultFontSize; }

const litehtml::tchar_t* page_painter_t::get_default_font_name() const { return "sans-serif"; }

void page_painter_t::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  ImDrawList* list = List(hdc);
  if (!list) return;
  const ImVec2 a = At(marker.pos.x, marker.pos.y);
  // The sums are made in double, so an extreme position cannot overflow an int.
  const ImVec2 b = At(double(marker.pos.x) + marker.pos.width, double(marker.pos.y) + marker.pos.height);
  const ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
  // A mark is at most as big as the largest font.
  const float radius = std::clamp((b.x - a.x) / 2, 1.0f, float(kPageMostFontSize) * scale_);
  // The circle and the disc use the limited radius, while the square fills the engine's box as it
  // is.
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
  // A slot exists from the first request on, so a pending or failed picture is not asked for
  // again.
  if (pictures_.count(address)) return;
  // The slot is made before the callback runs, so a picture delivered from within it lands in this
  // same slot. Its zero width marks it as not yet arrived.
  pictures_[address];  // asked for once
  if (requestPicture_) requestPicture_(address);
}

// Returns null for a picture that is unnamed, pending or failed. The pointer goes into the map,
// whose entries do not move when others are added.
const page_painter_t::picture_t* page_painter_t::Picture(const litehtml::tchar_t* src,
                                                         const litehtml::tchar_t* baseurl) const {
  if (!src || !*src) return nullptr;
  auto it = pictures_.find(PictureAddress(src, baseurl));
  if (it == pictures_.end() || it->second.failed || it->second.width <= 0) return nullptr;
  return &it->second;
}

// Reports zero until the picture arrives, so a page laid out earlier needs a new layout to give it
// room.
void page_painter_t::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                    litehtml::size& sz) {
  const picture_t* picture = Picture(src, baseurl);
  sz.width = picture ? picture->width : 0;
  sz.height = picture ? picture->height : 0;
}

void page_painter_t::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  ImDrawList* list = List(hdc);
  const litehtml::position& box = bg.clip_box;
  // The colour goes first so the picture lies over it, and it is drawn even when the picture is
  // absent. A fully transparent colour is skipped.
  if (list && bg.color.alpha)
    list->AddRectFilled(At(box.x, box.y), At(double(box.x) + box.width, double(box.y) + box.height),
                        Colour(bg.color));
  const picture_t* picture = Picture(bg.image.c_str(), bg.baseurl.c_str());
  if (!picture) return;
  // Only the part in view is drawn: the picture's copies over it are one quad however many there are.
  const background_tiles_t tiles = BackgroundTiles(bg, picture->width, picture->height, clip_);
  // The texture is still null between SetPicture and UploadPictures, although the size is already
  // known.
  if (!tiles.shown || !list || !picture->texture || !picture->texture->texture()) return;
  list->AddImage(picture->texture->texture(), At(tiles.left, tiles.top), At(tiles.right, tiles.bottom),
                 ImVec2(float(tiles.u0), float(tiles.v0)), ImVec2(float(tiles.u1), float(tiles.v1)));
}

void page_painter_t::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& pos, bool) {
  ImDrawList* list = List(hdc);
  if (!list) return;
  const auto side = [this, list](const litehtml::border& border, double x0, double y0, double x1, double y1) {
    // In litehtml's order, none and hidden come first, so this drops both. The other styles are
    // all drawn as a solid bar.
    if (border.width <= 0 || border.style <= litehtml::border_style_hidden) return;
    list->AddRectFilled(At(x0, y0), At(x1, y1), Colour(border.color));
  };
  const double l = pos.x, t = pos.y, r = l + pos.width, b = t + pos.height;
  // The bars overlap at the corners, where the later left and right ones cover the top and bottom
  // ones. Corner rounding is not drawn.
  side(borders.top, l, t, r, t + borders.top.width);
  side(borders.bottom, l, b - borders.bottom.width, r, b);
  side(borders.left, l, t, l + borders.left.width, b);
  side(borders.right, r - borders.right.width, t, r, b);
}

void page_painter_t::set_caption(const litehtml::tchar_t*) {}

// A new base is itself resolved against the current one. It should come before the page's pictures
// are loaded, since a relative name requested under the old base would be looked up under a
// different key.
void page_painter_t::set_base_url(const litehtml::tchar_t* base_url) {
  if (base_url && *base_url) baseAddress_ = Resolve(base_url);
}

void page_painter_t::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// Only keeps the resolved address for TakeClickedLink; a second click before it is taken replaces
// the first.
void page_painter_t::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (url && *url) clicked_ = Resolve(url);
}

// Relies on the style sheet giving links the pointer cursor. Another cursor, or null, clears the
// flag.
void page_painter_t::set_cursor(const litehtml::tchar_t* cursor) {
  handCursor_ = cursor && std::strcmp(cursor, "pointer") == 0;
}

// Works on bytes: those of a multi-byte UTF-8 character are all 0x80 or above, outside both letter
// ranges, so they pass unharmed. Capitalizing touches only the first byte.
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

// The list comes from Draw because the engine passes none here. The last argument intersects the
// new clip with the current one, so a box cannot draw outside the dialog. Rounded corners are
// clipped as a plain rectangle.
void page_painter_t::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
  if (!drawing_) return;
  drawing_->PushClipRect(At(pos.x, pos.y), At(double(pos.x) + pos.width, double(pos.y) + pos.height), true);
  ++clipDepth_;
}

void page_painter_t::del_clip() {
  // The depth counts only clips pushed here, so an extra call cannot pop the dialog's own.
  if (!drawing_ || clipDepth_ == 0) return;
  drawing_->PopClipRect();
  --clipDepth_;
}

void page_painter_t::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, viewWidth_, viewHeight_);
}

// Null tells litehtml to create its own element for the tag.
std::shared_ptr<litehtml::element> page_painter_t::create_element(const litehtml::tchar_t*,
                                                                  const litehtml::string_map&,
                                                                  const std::shared_ptr<litehtml::document>&) {
  return nullptr;
}

// The viewport stands for both the window and the device, so width and device-width media queries
// give the same answer.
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

// When the splitter returns false, the engine's own splitting takes over; this relies on no words
// having been passed on by then, or they would appear twice. The text pointers handed over are
// valid only during each callback.
void page_painter_t::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                                const std::function<void(const litehtml::tchar_t*)>& on_space) {
  // The engine breaks a line only between the words it is given, and takes each space on its own.
  if (!fonts::SplitAtLineBreaks(
          text, [&](const std::string& word) { on_word(word.c_str()); },
          [&](const std::string& space) { on_space(space.c_str()); }))
    document_container::split_text(text, on_word, on_space);
}

}  // namespace info_page
