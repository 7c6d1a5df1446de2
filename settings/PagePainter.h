#pragma once
// The information page drawn by the HTML engine through the launcher's own
// text and picture layer (Dear ImGui): the page's glyphs baked from the
// launcher's Japanese font into an atlas of the page's own, pictures as
// textures of the dialog, boxes and lines in the dialog's draw list. Without
// a draw list (a fuzz run, a view without a renderer) the page is laid out
// and nothing is drawn.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <litehtml/litehtml.h>

#include "platform/win32/ImGuiSupport.h"

namespace info_page {

/// Most distinct characters of a page baked into its atlas; later ones draw as the font's fallback.
inline constexpr size_t kPageMostGlyphs = 2500;
/// The sizes the page's glyphs are baked at; a font of another size draws scaled from the nearest.
inline constexpr float kPageFontSizes[] = {12.0f, 16.0f, 20.0f, 28.0f};
/// The page's default font size in pixels, and the least and most a style may make it.
inline constexpr int kPageDefaultFontSize = 16;
inline constexpr int kPageLeastFontSize = 4;
inline constexpr int kPageMostFontSize = 200;

/// The page's fonts: the glyphs of one text baked at kPageFontSizes. Baked on any thread; the texture
/// is made on the dialog's thread.
class page_fonts_t {
 public:
  /// Bakes the characters of the UTF-8 text (and the ASCII ones); without the font file, Dear ImGui's
  /// own Latin font stands in.
  explicit page_fonts_t(const std::string& utf8Text);
  ~page_fonts_t();
  page_fonts_t(const page_fonts_t&) = delete;
  page_fonts_t& operator=(const page_fonts_t&) = delete;

  /// The baked font nearest the size.
  const ImFont* Nearest(float size) const;
  /// The atlas's texture; null until `Upload` made it.
  ImTextureID texture() const { return picture_.texture(); }
  /// Makes the atlas's texture in the current OpenGL context (once).
  void Upload();
  /// The number of characters baked.
  size_t glyphs() const { return glyphCount_; }

 private:
  std::unique_ptr<ImFontAtlas> atlas_;
  ImVector<ImWchar> ranges_;
  std::vector<std::pair<float, ImFont*>> fonts_;
  std::vector<uint32_t> pixels_;
  int width_ = 0, height_ = 0;
  size_t glyphCount_ = 0;
  win32::ImGuiPicture picture_;
};

/// A decoded picture of the page, A8R8G8B8, top row first.
struct page_picture_t {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

/// Where a background picture shows in view: the part of its box its copies cover (page pixels) and the
/// picture's coordinates at that part's corners, in picture sizes (past 1 where it repeats, drawn with the
/// texture repeating). In closed form, whatever position and size a style gives.
struct background_tiles_t {
  bool shown = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
/// The tiles of a background of a picture of that size within the view (page pixels).
background_tiles_t BackgroundTiles(const litehtml::background_paint& bg, int pictureWidth, int pictureHeight,
                                   const litehtml::position& view);

/// The engine's container: measures and draws text with the page's fonts, draws boxes, borders,
/// list marks and pictures, and tells its owner the pictures the page names and the links clicked.
class page_painter_t : public litehtml::document_container {
 public:
  /// fonts: the page's fonts; requestPicture: called once for each picture address the page names
  /// (resolved against the page's address).
  page_painter_t(std::shared_ptr<page_fonts_t> fonts, std::string pageAddress,
                 std::function<void(const std::string&)> requestPicture);
  ~page_painter_t();

  /// The engine's own stylesheet for HTML's elements (its master sheet).
  static const char* DefaultStyleSheet();
  /// An address the page names, resolved against the page's (or its <base>) address.
  std::string Resolve(const std::string& reference) const;

  /// A picture arrived (or could not be had: null) for a resolved address.
  void SetPicture(const std::string& address, std::unique_ptr<page_picture_t> picture);
  /// Makes the textures of the pictures that arrived (current OpenGL context).
  void UploadPictures();
  /// The visible area's size, for the engine's client rectangle and media.
  void SetViewport(int width, int height);
  /// The link the engine reported clicked since the last call (resolved), if any.
  std::optional<std::string> TakeClickedLink();
  /// Draws the document into the draw list, its top left corner at origin and each page pixel `scale`
  /// pixels wide (the page's zoom); view: the page's part in view, in page pixels. Without a list the
  /// page is walked and nothing drawn.
  void Draw(litehtml::document& document, ImDrawList* list, ImVec2 origin, float scale,
            const litehtml::position& view);
  /// Whether the pointer is over a link.
  bool pointer_on_link() const { return handCursor_; }

  // ---- litehtml::document_container ----
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
  /// Where a line may break: Unicode's line breaking rules with Japanese typesetting's strict ones (no
  /// line starts with "、", "。", "」", a small kana or "ー", none ends with "「").
  void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                  const std::function<void(const litehtml::tchar_t*)>& on_space) override;

 private:
  struct font_t {
    const ImFont* baked = nullptr;
    float size = kPageDefaultFontSize;
    bool bold = false;
    unsigned decoration = 0;
    int ascent = 0, descent = 0, xHeight = 0;
  };
  struct picture_t {
    std::unique_ptr<page_picture_t> decoded;  // until its texture is made
    std::unique_ptr<win32::ImGuiPicture> texture;
    int width = 0, height = 0;
    bool failed = false;
  };
  std::string PictureAddress(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;
  const picture_t* Picture(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;
  /// A page point in the draw list's coordinates.
  ImVec2 At(double x, double y) const;

  std::shared_ptr<page_fonts_t> fonts_;
  std::string pageAddress_;
  std::string baseAddress_;
  std::function<void(const std::string&)> requestPicture_;
  std::map<litehtml::uint_ptr, font_t> fontTable_;
  litehtml::uint_ptr nextFont_ = 1;
  std::map<std::string, picture_t> pictures_;
  std::optional<std::string> clicked_;
  bool handCursor_ = false;
  ImDrawList* drawing_ = nullptr;
  int clipDepth_ = 0;
  ImVec2 origin_{0, 0};
  float scale_ = 1.0f;
  litehtml::position clip_;
  int viewWidth_ = 640, viewHeight_ = 480;
};

}  // namespace info_page
