#pragma once
// Game-menu services that load and release the icon sheet as their base does, and record whether it
// is loaded: from a load until the release after it, which is what a reference left behind keeps.

/// Services over a base, recording the icon sheet's loads and releases.
template <class Services>
class IconSheetRecord : public Services {
 public:
  using Services::Services;
  bool sheetLoaded = false;
  bool LoadIconSheet(const char* path) override {
    sheetLoaded = true;
    return Services::LoadIconSheet(path);
  }
  void ReleaseIconSheet() override {
    sheetLoaded = false;
    Services::ReleaseIconSheet();
  }
};
