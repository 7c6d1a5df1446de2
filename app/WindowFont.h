#pragma once
// `CWindowFont`: the text size of one of the dialog host's text views, from
// a style height and the display's dots per inch (the disguise's editor and
// the settings pages' text views).

/// The attached text height of one view.
class CWindowFont {
 public:
  /// Attaches the height times the display's vertical dots per inch / 96; a previous one is released first.
  void Set(int height);
  void Release() { height_ = 0; }
  /// The attached height in pixels (0: none).
  int height() const { return height_; }

 private:
  int height_ = 0;
};
