/*
 * Turns plain structs into SpriteStudio 5 XML texts and PNG images, and fills two sample projects.
 * The three Xml functions build their texts from the innermost elements outwards with Element,
 * while PngFile packs pixels with zlib. Write joins both paths, putting the texts and images under
 * the folders a project names. CarProject and RoboProject only fill structs, using small helpers
 * for keys, parts and animations, so a caller can still change the result before passing it to
 * Write.
 */
#include "tests/testkit/Ss5Writer.h"

#include <zlib.h>

#include <cstdio>

#include "tests/testkit/Sandbox.h"

namespace testkit::ss5 {

namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kVersion = "1.00.00";

// Inserts inner as it stands, which is what lets calls nest and key values carry elements of their
// own. Plain text passed here must therefore already be valid XML content.
std::string Element(const std::string& name, const std::string& inner) {
  return "<" + name + ">" + inner + "</" + name + ">";
}

std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string Pair(float a, float b) { return Float(a) + " " + Float(b); }

// Serves both a pack's own settings and an animation's override, so a change here shows up in both
// places.
std::string SettingsXml(const Settings& s) {
  return Element("settings", Element("fps", std::to_string(s.fps)) +
                                 Element("frameCount", std::to_string(s.frameCount)) +
                                 Element("sortMode", s.sortMode) + Element("canvasSize", "320 320") +
                                 Element("pivot", "0 0"));
}

// An empty sub returns base itself, since joining an empty path would add a trailing separator. An
// absolute sub replaces base, as path joining does.
std::string Folder(const std::filesystem::path& base, const std::string& sub) {
  return sub.empty() ? base.string() : (base / sub).string();
}

// ---- PNG ----

void PutU32(std::string& out, uint32_t v) {
  // PNG stores integers with the highest byte first, hence the shift counting down from 24.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, but the checksum covers the type and the data, so both are
// joined before crc32 runs. type must point to at least four characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

// Calls pixel row by row from the top, left to right, and collects the uncompressed rows before
// packing them as a single IDAT chunk.
std::string PngFile(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      uint32_t argb = pixel(x, y);
      // Reorders ARGB to the RGBA that the header announces: 0xFF3080C0 is stored as 30 80 C0 FF.
      raw += static_cast<char>((argb >> 16) & 0xFF);
      raw += static_cast<char>((argb >> 8) & 0xFF);
      raw += static_cast<char>(argb & 0xFF);
      raw += static_cast<char>((argb >> 24) & 0xFF);
    }
  }
  // compressBound gives the worst-case size for the buffer. compress then stores the real length
  // in size, and the resize cuts off the unused tail.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  std::string header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  // The explicit length is needed because the literal contains NULs; without it the string would
  // end after two bytes and the header would be too short.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

// Refers to cell maps and packs by file name, not by the name written inside them. The folder
// settings are emitted as given, and Write uses the same strings to place the files.
std::string ProjectXml(const Project& p) {
  std::string cellMaps, packs;
  for (const CellMap& m : p.cellMaps) cellMaps += Element("value", m.file);
  for (const AnimePack& a : p.packs) packs += Element("value", a.file);
  return std::string(kXmlHead) + "<SpriteStudioProject version=\"" + kVersion + "\">" + Element("name", p.name) +
         Element("exportPath", "") +
         Element("settings", Element("animeBaseDirectory", p.animeFolder) +
                                 Element("cellMapBaseDirectory", p.cellMapFolder) +
                                 Element("imageBaseDirectory", p.imageFolder) +
                                 Element("exportBaseDirectory", "") + Element("wrapMode", "clamp") +
                                 Element("filterMode", "linear")) +
         Element("cellmapNames", cellMaps) + Element("animepackNames", packs) + "</SpriteStudioProject>\r\n";
}

std::string CellMapXml(const CellMap& m) {
  std::string cells;
  for (const Cell& c : m.cells) {
    // Integer positions and sizes pass through Pair as floats; whole numbers up to 999999 still
    // print as plain digits.
    cells += Element("cell", Element("name", c.name) + Element("pos", Pair(float(c.x), float(c.y))) +
                                 Element("size", Pair(float(c.width), float(c.height))) +
                                 Element("pivot", Pair(c.pivotX, c.pivotY)) +
                                 Element("rotated", c.rotated ? "1" : "0") + Element("orgImageName", "") +
                                 Element("posStable", "0"));
  }
  return std::string(kXmlHead) + "<SpriteStudioCellMap version=\"" + kVersion + "\">" + Element("name", m.name) +
         Element("imagePath", m.imagePath) +
         Element("pixelSize", Pair(float(m.imageWidth), float(m.imageHeight))) +
         Element("overrideTexSettings", m.overrideTexture ? "1" : "0") + Element("wrapMode", m.wrapMode) +
         Element("filterMode", m.filterMode) + Element("cells", cells) + "</SpriteStudioCellMap>\r\n";
}

// Builds the model's part list first, then the animations from the inside out: keys into
// attributes, attributes into part animations, those into animations. Each level's string is
// declared inside its loop, so it starts empty for every new owner.
std::string AnimePackXml(const AnimePack& a) {
  std::string parts;
  // The loop needs the index because arrayIndex is the part's place in the list, and parentIndex
  // refers to those same places. Reordering parts means updating their parent values.
  for (size_t i = 0; i < a.parts.size(); ++i) {
    const Part& p = a.parts[i];
    std::string rates;
    for (const auto& [tag, rate] : p.inheritRates) rates += Element(tag, Float(rate));
    // The tool spells the rates element this way.
    parts += Element("value", Element("name", p.name) + Element("arrayIndex", std::to_string(i)) +
                                  Element("parentIndex", std::to_string(p.parent)) + Element("type", p.type) +
                                  Element("boundsType", "none") + Element("inheritType", p.inheritType) +
                                  Element("ineheritRates", rates) + Element("alphaBlendType", p.blend) +
                                  Element("show", p.show ? "1" : "0"));
  }
  std::string names;
  for (const std::string& n : a.cellMapNames) names += Element("value", n);
  std::string animes;
  for (const Anime& anime : a.animes) {
    std::string partAnimes;
    for (const PartAnime& pa : anime.partAnimes) {
      std::string attributes;
      for (const Attribute& at : pa.attributes) {
        std::string keys;
        for (const Key& k : at.keys) {
          std::string open = "<key time=\"" + std::to_string(k.time) + "\"";
          // Interpolation and curve are left out entirely when empty, rather than written as empty
          // attributes or elements. When a curve exists it comes before the value.
          if (!k.ipType.empty()) open += " ipType=\"" + k.ipType + "\"";
          keys += open + ">" + (k.curve.empty() ? "" : Element("curve", k.curve)) + Element("value", k.value) +
                  "</key>";
        }
        attributes += "<attribute tag=\"" + at.tag + "\">" + keys + "</attribute>";
      }
      partAnimes += Element("partAnime", Element("partName", pa.part) + Element("attributes", attributes));
    }
    // The settings block appears only with the override flag set; otherwise anime.settings is
    // ignored, whatever it holds.
    animes += Element("anime", Element("name", anime.name) +
                                   Element("overrideSettings", anime.overrideSettings ? "1" : "0") +
                                   (anime.overrideSettings ? SettingsXml(anime.settings) : "") +
                                   Element("labels", "") + Element("partAnimes", partAnimes));
  }
  return std::string(kXmlHead) + "<SpriteStudioAnimePack version=\"" + kVersion + "\">" +
         SettingsXml(a.settings) + Element("name", a.name) + Element("Model", Element("partList", parts)) +
         Element("cellmapNames", names) + Element("animeList", animes) + "</SpriteStudioAnimePack>\r\n";
}

// Each kind of file goes to its own folder below the given one, while the project file sits
// directly in it. An empty folder setting puts that kind beside the project file.
std::filesystem::path Write(const std::filesystem::path& folder, const Project& p) {
  std::filesystem::path cellFolder = Folder(folder, p.cellMapFolder);
  std::filesystem::path animeFolder = Folder(folder, p.animeFolder);
  std::filesystem::path imageFolder = Folder(folder, p.imageFolder);
  for (const CellMap& m : p.cellMaps) {
    WriteBytes(cellFolder / m.file, CellMapXml(m));
    // Both dimensions must be positive for an image to be written. The lambda ignores the
    // coordinates, giving one flat colour.
    if (m.imageWidth > 0 && m.imageHeight > 0)
      WriteBytes(imageFolder / m.imagePath, PngFile(m.imageWidth, m.imageHeight, [&](int, int) { return m.imageColor; }));
  }
  for (const AnimePack& a : p.packs) WriteBytes(animeFolder / a.file, AnimePackXml(a));
  WriteBytes(folder / p.file, ProjectXml(p));
  return folder / p.file;
}

// Key's fields run time, ipType, value, curve, so the type goes before the value here. The curve
// starts empty, and a caller wanting one sets it afterwards.
Key Number(int64_t time, float value, const std::string& ipType) { return {time, ipType, Float(value), ""}; }

// The value holds two elements instead of a number, and the empty ipType leaves the key without
// interpolation.
Key CellKey(int64_t time, int mapId, const std::string& name) {
  return {time, "", Element("mapId", std::to_string(mapId)) + Element("name", name), ""};
}

// The flag says hidden, so HideKey(0, false) writes "0" and shows the part from frame 0.
Key HideKey(int64_t time, bool hide) { return {time, "", hide ? "1" : "0", ""}; }

// ---- the sample projects ----

namespace {

// Sets just the name and parent index, leaving Part's defaults: type "normal", inheriting from the
// parent, no rates, blend "mix", shown.
Part Child(const std::string& name, int parent) {
  Part part;
  part.name = name;
  part.parent = parent;
  return part;
}

}  // namespace

Project CarProject() {
  // These strings name cells as well as parts, and keys refer to both by name, so sharing them
  // keeps the references matching.
  const std::string body = "車体", front = "前輪", rear = "後輪", tyre = "タイヤ";
  Project p;
  p.file = "car.sspj";
  p.name = "car";
  CellMap map;
  map.file = "car.ssce";
  map.name = "car";
  map.imagePath = "car.png";
  map.imageWidth = map.imageHeight = 256;
  map.imageColor = 0xFF3080C0;
  // The two areas don't overlap: the body covers rows 0 to 95 and the tyre rows 128 to 191. Both
  // wheels use the single tyre cell.
  map.cells = {{tyre, 0, 128, 64, 64, 0, 0, false}, {body, 0, 0, 224, 96, 0, 0, false}};
  p.cellMaps.push_back(map);

  AnimePack pack;
  pack.file = "car.ssae";
  pack.name = "car";
  // Differs on purpose from the animation's 60 frames below, so the two lengths can be told apart
  // when the override is read.
  pack.settings.frameCount = 11;
  pack.cellMapNames = {"car.ssce"};
  // Parents are indexes into this list: the body hangs from entry 0 and both wheels from entry 1,
  // so the order must hold.
  pack.parts = {{"motion 1", -1, "null", "self", {{"ALPH", 1}, {"FLPH", 0}, {"FLPV", 0}, {"HIDE", 0}}},
                Child(body, 0),
                Child(rear, 1),
                Child(front, 1)};
  Anime anime;
  anime.name = "motion 1";
  anime.overrideSettings = true;
  anime.settings = {30, 60, "prio"};
  anime.partAnimes.push_back({"motion 1", {{"HIDE", {HideKey(0, false)}}}});
  // The x keys move the body from 114 to 191 in 10 frames and back by frame 59, the last of 60.
  anime.partAnimes.push_back({body,
                              {{"CELL", {CellKey(0, 0, body)}},
                               {"POSX", {Number(0, 114), Number(10, 191), Number(59, 114)}},
                               {"POSY", {Number(0, -172)}},
                               {"PRIO", {Number(0, 1)}},
                               {"HIDE", {HideKey(0, false)}}}});
  // The wheels differ only in name and x, -60 for the rear and 60 for the front. Each turns by
  // -720 degrees, two full turns, between frames 0 and 59.
  for (const std::string& wheel : {rear, front}) {
    float x = wheel == rear ? -60.0f : 60.0f;
    anime.partAnimes.push_back({wheel,
                                {{"CELL", {CellKey(0, 0, tyre)}},
                                 {"POSX", {Number(0, x)}},
                                 {"POSY", {Number(0, -40)}},
                                 {"ROTZ", {Number(0, 0), Number(59, -720)}},
                                 {"HIDE", {HideKey(0, false)}}}});
  }
  pack.animes.push_back(anime);
  p.packs.push_back(pack);
  return p;
}

namespace {

// Every tag the reader knows, keyed once on one part.
std::vector<Attribute> EveryTag() {
  // These five tags need inner XML or a flag as their value, so they are written out by hand; the
  // plain numeric ones follow in a loop.
  std::vector<Attribute> list = {
      {"CELL", {CellKey(0, 0, "c1")}},
      {"VCOL",
       {{0, "linear",
         "<blendType>mix</blendType><target>whole</target><color><rgba>FF808080</rgba><rate>1</rate></color>", ""}}},
      {"VERT", {{0, "linear", "<LT>1 2</LT><RT>0 0</RT><LB>0 0</LB><RB>0 0</RB>", ""}}},
      {"USER", {{0, "", "<integer>7</integer><string>text</string>", ""}}},
      {"HIDE", {HideKey(0, false)}},
  };
  const char* numbers[] = {"POSX", "POSY", "POSZ", "ROTX", "ROTY", "ROTZ", "SCLX", "SCLY", "ALPH", "PRIO",
                           "FLPH", "FLPV", "PVTX", "PVTY", "ANCX", "ANCY", "SIZX", "SIZY", "IFLH", "IFLV",
                           "UVTX", "UVTY", "UVRZ", "UVSX", "UVSY", "BNDR"};
  for (const char* tag : numbers) {
    // Matches SCLX and SCLY, which get 1 because a scale of 0 would collapse the part. SIZX fails
    // on its second letter and UVSX on its first, so both get 0.
    bool scale = tag[0] == 'S' && tag[1] == 'C';
    list.push_back({tag, {Number(0, scale ? 1.0f : 0.0f, "none")}});
  }
  return list;
}

// Common base of the six packs: 30 fps, 20 frames, the first cell map and the same six parts. It
// returns a fresh pack, so callers can alter theirs without touching the others.
AnimePack RoboPack(const std::string& name) {
  AnimePack pack;
  pack.file = name + ".ssae";
  pack.name = name;
  pack.settings = {30, 20, "prio"};
  pack.cellMapNames = {"robo_01.ssce"};
  // A chain root > body > arm > hand > finger, and a head beside the arm.
  pack.parts = {{"root", -1, "null", "self", {{"HIDE", 0}}},
                Child("body", 0),
                Child("arm", 1),
                Child("hand", 2),
                Child("finger", 3),
                Child("head", 1)};
  return pack;
}

// Gives a part the three attributes CELL, POSX and HIDE, each keyed at frame 0. Further attributes
// that callers push land after these.
PartAnime Shown(const std::string& part, const std::string& cell, float x, int mapId = 0) {
  return {part, {{"CELL", {CellKey(0, mapId, cell)}}, {"POSX", {Number(0, x)}}, {"HIDE", {HideKey(0, false)}}}};
}

// Leaves overrideSettings false, so no settings are written for the animation and the pack's own
// stand.
Anime Motion(const std::string& name, const std::vector<PartAnime>& partAnimes) {
  Anime a;
  a.name = name;
  a.partAnimes = partAnimes;
  return a;
}

}  // namespace

Project RoboProject() {
  Project p;
  p.file = "RoboProject.sspj";
  p.name = "RoboProject";
  for (int m = 1; m <= 2; ++m) {
    CellMap map;
    map.file = "robo_0" + std::to_string(m) + ".ssce";
    map.name = "robo";  // both maps carry the same inner name
    map.imagePath = "robo_0" + std::to_string(m) + ".png";
    map.imageWidth = map.imageHeight = 64;
    // Red for the first map and blue for the second, so the colour drawn shows which map a cell
    // came from.
    map.imageColor = m == 1 ? 0xFFFF0000 : 0xFF0000FF;
    // Cells fill rows of four, and the second map starts 32 pixels lower. Its c5 lies at x 16, y
    // 48 and ends exactly at the image's 64-pixel edge.
    for (int c = 0; c < 6; ++c)
      map.cells.push_back({"c" + std::to_string(c), (c % 4) * 16, (c / 4) * 16 + (m - 1) * 32, 16, 16, 0, 0, false});
    p.cellMaps.push_back(map);
  }

  // robo_01: colour blends and a stepped chain, keys written out of order.
  AnimePack one = RoboPack("robo_01");
  {
    // The order matters below, where parts are picked by position: 0 is the body, 1 the arm and 4
    // the head.
    Anime a = Motion("motion 1", {Shown("body", "c0", 0), Shown("arm", "c1", 10), Shown("hand", "c2", 5),
                                  Shown("finger", "c3", 2), Shown("head", "c4", 0)});
    a.partAnimes[0].attributes.push_back(
        {"POSY", {Number(20, 8), Number(0, 0), Number(10, 4, "bezier")}});
    // keys[2] is the third key as written, the bezier one at frame 10, not the last in time.
    a.partAnimes[0].attributes.back().keys[2].curve = "1 1 -1 -1";
    a.partAnimes[1].attributes.push_back(
        {"VCOL",
         {{0, "linear",
           "<blendType>mix</blendType><target>whole</target><color><rgba>C6808080</rgba><rate>0.494</rate></color>",
           ""}}});
    // Colours the head per corner: black at the left top and white at the other three, unlike the
    // arm's single colour.
    a.partAnimes[4].attributes.push_back(
        {"VCOL",
         {{0, "linear",
           "<blendType>mul</blendType><target>vertex</target><LT><rgba>FF000000</rgba><rate>1</rate></LT>"
           "<RT><rgba>FFFFFFFF</rgba><rate>1</rate></RT><LB><rgba>FFFFFFFF</rgba><rate>1</rate></LB>"
           "<RB><rgba>FFFFFFFF</rgba><rate>1</rate></RB>",
           ""}}});
    one.animes.push_back(a);
    // Keys just the body and the arm; the remaining parts of the model get no partAnime entry
    // here.
    one.animes.push_back(Motion("wave", {Shown("body", "c0", 0), Shown("arm", "c1", 0)}));
  }
  // robo_02: its own cell map, every part inheriting at its own rates.
  AnimePack two = RoboPack("robo_02");
  two.cellMapNames = {"robo_02.ssce"};
  // Index 2 is the arm, the one part changed here. Its alpha rate of 0.5 is the only fractional
  // one; the other rates are 1.
  two.parts[2].inheritType = "self";
  two.parts[2].inheritRates = {{"ALPH", 0.5f}, {"FLPH", 1}, {"FLPV", 1}, {"HIDE", 1}};
  two.animes.push_back(Motion("walk", {Shown("body", "c0", 0), Shown("arm", "c1", 4), Shown("hand", "c2", 4),
                                       Shown("finger", "c5", 4)}));
  // robo_03: both cell maps; its cells are found by map id.
  AnimePack three = RoboPack("robo_03");
  three.cellMapNames = {"robo_01.ssce", "robo_02.ssce"};
  three.settings.sortMode = "z";
  // The last argument is the map id, so the body asks for map 1 and the arm for map 0. Both maps
  // have cells of the same names, so the id is what separates them.
  three.animes.push_back(Motion("motion 1", {Shown("body", "c0", 0, 1), Shown("arm", "c1", 3, 0)}));
  three.animes.push_back(Motion("motion 2", {Shown("body", "c2", 0, 1)}));
  // robo_04: every blend mode.
  AnimePack four = RoboPack("robo_04");
  // Indexes 1 to 4 are body, arm, hand and finger, the same four parts the animation shows. Root
  // and head keep the default "mix".
  four.parts[1].blend = "mix";
  four.parts[2].blend = "mul";
  four.parts[3].blend = "add";
  four.parts[4].blend = "sub";
  four.animes.push_back(Motion("blend", {Shown("body", "c0", 0), Shown("arm", "c1", 0), Shown("hand", "c2", 0),
                                         Shown("finger", "c3", 0)}));
  // robo_05: every attribute tag on one part.
  AnimePack five = RoboPack("robo_05");
  {
    Anime a = Motion("all", {});
    a.partAnimes.push_back({"body", EveryTag()});
    a.overrideSettings = true;
    // 60 fps and 40 frames replace the pack's 30 and 20, and "z" replaces its "prio" sorting.
    a.settings = {60, 40, "z"};
    five.animes.push_back(a);
  }
  // robo_x: one animation of the pack's own name, corner offsets and user data.
  AnimePack x = RoboPack("robo_x");
  {
    Anime a = Motion("robo_x", {Shown("body", "c0", 0)});
    // All corners rest at 0 on frame 0 and reach their own offsets at frame 5, with negative
    // values among them.
    a.partAnimes[0].attributes.push_back(
        {"VERT",
         {{0, "linear", "<LT>0 0</LT><RT>0 0</RT><LB>0 0</LB><RB>0 0</RB>", ""},
          {5, "linear", "<LT>-59 40</LT><RT>3 0</RT><LB>0 -2</LB><RB>1 1</RB>", ""}}});
    // Combines an integer, a rect and a string in one key at frame 2, away from the start of the
    // animation.
    a.partAnimes[0].attributes.push_back(
        {"USER", {{2, "", "<integer>5</integer><rect>12 34 56 78</rect><string>go</string>", ""}}});
    x.animes.push_back(a);
  }
  // The packs are copied into the project here, so changes to them have to come before this line.
  p.packs = {one, two, three, four, five, x};
  return p;
}

}  // namespace testkit::ss5
