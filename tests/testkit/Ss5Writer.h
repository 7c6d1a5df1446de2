#pragma once
// SpriteStudio 5 projects made in code: the project file (.sspj), cell maps
// (.ssce) and animation packs (.ssae) laid out as the tool writes them, PNG
// images for the cell maps, and two ready-made sample projects ("car": one
// pack of a body and two wheels; "robo": several packs and cell maps with
// parent chains, every attribute tag and every blend mode).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testkit::ss5 {

/// One cell of a cell map, in image pixels.
struct Cell {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  float pivotX = 0, pivotY = 0;
  bool rotated = false;
};

/// A cell map file: its file name, the name written inside and its image.
struct CellMap {
  std::string file;  ///< "m.ssce"
  std::string name;  ///< the inner name
  std::string imagePath;
  int imageWidth = 0, imageHeight = 0;  ///< the image written beside it; 0: none
  uint32_t imageColor = 0xFFFFFFFF;     ///< ARGB of every pixel
  bool overrideTexture = false;
  std::string wrapMode = "clamp", filterMode = "linear";
  std::vector<Cell> cells;
};

/// One key; value is the inner XML of its value element (a number, or elements).
struct Key {
  int64_t time = 0;
  std::string ipType;  ///< "" writes no interpolation attribute
  std::string value;
  std::string curve;   ///< "" writes none
};

/// One keyed attribute.
struct Attribute {
  std::string tag;
  std::vector<Key> keys;
};

/// The keyed attributes of one part.
struct PartAnime {
  std::string part;
  std::vector<Attribute> attributes;
};

/// Playback settings.
struct Settings {
  int fps = 30;
  int64_t frameCount = 1;
  std::string sortMode = "prio";
};

/// One animation.
struct Anime {
  std::string name;
  bool overrideSettings = false;
  Settings settings;
  std::vector<PartAnime> partAnimes;
};

/// One part of a pack's model; its index is its place in the list.
struct Part {
  std::string name;
  int parent = -1;
  std::string type = "normal";
  std::string inheritType = "parent";
  std::vector<std::pair<std::string, float>> inheritRates;
  std::string blend = "mix";
  bool show = true;
};

/// An animation pack file.
struct AnimePack {
  std::string file;  ///< "p.ssae"
  std::string name;
  Settings settings;
  std::vector<Part> parts;
  std::vector<std::string> cellMapNames;
  std::vector<Anime> animes;
};

/// A project with everything it names.
struct Project {
  std::string file = "project.sspj";
  std::string name;
  std::string animeFolder, cellMapFolder, imageFolder;  ///< the settings, as written
  std::vector<CellMap> cellMaps;
  std::vector<AnimePack> packs;
};

/// The files' texts, as the tool lays them out.
std::string ProjectXml(const Project& project);
std::string CellMapXml(const CellMap& map);
std::string AnimePackXml(const AnimePack& pack);

/// Writes the project into folder: the project file, the cell maps into
/// the cell-map folder, the packs into the animation folder and each cell
/// map's image into the image folder. Returns the project file's path.
std::filesystem::path Write(const std::filesystem::path& folder, const Project& project);

/// A PNG file of 8-bit RGBA pixels; pixel(x, y) gives ARGB.
std::string PngFile(int width, int height, const std::function<uint32_t(int, int)>& pixel);

/// Key helpers: a number, a cell by map id and name, a whole-part colour blend.
Key Number(int64_t time, float value, const std::string& ipType = "linear");
Key CellKey(int64_t time, int mapId, const std::string& name);
Key HideKey(int64_t time, bool hide);

/// "car": image 256 × 256 with cells "タイヤ" (64 × 64 at 0, 128) and "車体"
/// (224 × 96 at 0, 0); one pack "car" of a null root "motion 1" (inherit
/// self, hide rate 0), "車体", "後輪" and "前輪" (both children of the
/// body); one animation "motion 1" of 60 frames at 30 fps, the body keyed
/// on x at 0 (114), 10 (191) and 59 (114), on y at -172.
Project CarProject();

/// "robo": two cell maps ("robo_01.ssce" and "robo_02.ssce", both named
/// "robo" inside, each with cells "c0".."c5" at different places) and six
/// packs "robo_01".."robo_05" and "robo_x": a chain of parts four deep,
/// every attribute tag keyed, every blend mode, keys written out of order,
/// an animation "motion 1" in "robo_01" and "robo_03", and "robo_x" with
/// one animation of its own name.
Project RoboProject();

}  // namespace testkit::ss5
