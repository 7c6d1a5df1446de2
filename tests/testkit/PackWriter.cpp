/*
 * Builds a pack as a byte string from a tree of folder and file nodes. The Add calls grow the tree
 * under root_, finding the target folder through FolderFor, while the Set calls just store header
 * values and the deflate level. Build walks the tree depth first, collecting index records and
 * file data side by side, then deflates the index and lays out file header, gap, index header,
 * packed index and data. Deflating waits until Build, so a setter works before or after the adds.
 */
#include "tests/testkit/PackWriter.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "platform/win32/CodePage.h"

namespace testkit {

namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Splits at backslashes, never at a trail byte.
std::vector<std::string> Split(const std::string& path) {
  // Starting with one empty part keeps back() valid, so an empty path still gives one component
  // and a trailing backslash gives an empty last one.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // In code page 932 a trail byte can be 0x5C, the backslash's own value, as in the pair 95 5C,
    // so both bytes are copied together.
    if (win32::IsDBCSLeadByte(c) && i + 1 < path.size()) {
      parts.back() += path[i];
      parts.back() += path[++i];
    } else if (c == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += path[i];
    }
  }
  return parts;
}

// Gathers the output of one Build. dataOffsets and packedSizes grow together: the same position in
// both belongs to the same file entry.
struct Builder {
  int level;
  std::string index;
  std::string data;
  std::vector<std::pair<std::string, uint64_t>> dataOffsets;  // path → offset in data
  std::vector<std::pair<std::string, uint64_t>> packedSizes;
  std::map<std::string, int> seen;

  // Writes the node's record and then its children's, so a folder's subtree follows it directly
  // and its size field holds the count of direct children. A record is 52 bytes of fixed fields
  // plus the name and its NUL, 58 for "A.DAT".
  void Emit(const PackWriter::Node& node, const std::string& prefix) {
    std::string path = prefix.empty() ? node.name : prefix + "\\" + node.name;
    uint64_t offset = data.size();
    uint64_t size = 0;
    uint64_t packed = 0;
    if (node.folder) {
      size = node.children.size();
    } else {
      std::string deflated = node.packed ? *node.packed : RawDeflate(node.bytes, level);
      data += deflated;
      size = node.claimedSize.value_or(node.bytes.size());
      packed = deflated.size();
      // A path's first entry keeps the plain key; a second one finds a count of 1 and gets "#1"
      // appended.
      int n = seen[path]++;
      std::string key = n == 0 ? path : path + "#" + std::to_string(n);
      dataOffsets.emplace_back(key, offset);
      packedSizes.emplace_back(key, packed);
    }
    // Offsets count from the start of the data block, because the packed index in front of it has
    // no known length until every record is written.
    Put64(index, node.folder ? 0 : offset);
    Put64(index, size);
    Put64(index, packed);
    Put32(index, node.folder ? 0x10 : 0x20);
    Put64(index, node.lastWriteTime);  // creation
    Put64(index, node.lastWriteTime);  // last access
    Put64(index, node.lastWriteTime);  // last write
    index += node.name;
    index += '\0';
    for (const auto& child : node.children) Emit(child, path);
  }
};

}  // namespace

// The returned pointer aims into a children vector and can go stale when a folder is added higher
// up, so callers use it at once and look the path up again later.
PackWriter::Node* PackWriter::FolderFor(const std::string& path, std::string& last) {
  std::vector<std::string> parts = Split(path);
  last = parts.back();
  parts.pop_back();
  Node* dir = &root_;
  for (const std::string& part : parts) {
    Node* found = nullptr;
    for (Node& child : dir->children)
      if (child.folder && child.name == part) found = &child;
    if (!found) {
      dir->children.push_back(Node{part, true, "", kDefaultPackTime, {}, std::nullopt, std::nullopt});
      found = &dir->children.back();
    }
    dir = found;
  }
  return dir;
}

PackWriter& PackWriter::AddFile(const std::string& path, const std::string& bytes, uint64_t lastWriteTime) {
  std::string last;
  Node* dir = FolderFor(path, last);
  dir->children.push_back(Node{last, false, bytes, lastWriteTime, {}, std::nullopt, std::nullopt});
  return *this;
}

PackWriter& PackWriter::AddFileClaiming(const std::string& path, const std::string& bytes,
                                        uint64_t claimedSize, uint64_t lastWriteTime) {
  AddFile(path, bytes, lastWriteTime);
  std::string last;
  // AddFile has just appended its node, so the same path leads to the same folder and back() is
  // that node.
  FolderFor(path, last)->children.back().claimedSize = claimedSize;
  return *this;
}

PackWriter& PackWriter::AddFilePacked(const std::string& path, const std::string& packed, uint64_t size,
                                      uint64_t lastWriteTime) {
  AddFileClaiming(path, "", size, lastWriteTime);
  std::string last;
  FolderFor(path, last)->children.back().packed = packed;
  return *this;
}

PackWriter& PackWriter::AddFolder(const std::string& path, uint64_t lastWriteTime) {
  std::string last;
  Node* dir = FolderFor(path, last);
  // An existing folder keeps its time. FolderFor gives the folders it makes kDefaultPackTime, so a
  // folder that needs its own time must be added before its contents.
  for (Node& child : dir->children)
    if (child.folder && child.name == last) return *this;
  dir->children.push_back(Node{last, true, "", lastWriteTime, {}, std::nullopt, std::nullopt});
  return *this;
}

PackWriter& PackWriter::SetVersion(uint16_t version) {
  version_ = version;
  return *this;
}
PackWriter& PackWriter::SetSignature(const std::string& four) {
  signature_ = four.substr(0, 4);
  signature_.resize(4, '\0');
  return *this;
}
PackWriter& PackWriter::SetIndexGap(uint16_t gap) {
  indexGap_ = gap;
  return *this;
}
PackWriter& PackWriter::SetLevel(int level) {
  level_ = level;
  return *this;
}

std::string PackWriter::Build(std::map<std::string, PackPlacement>* placements) const {
  Builder b{level_, {}, {}, {}, {}, {}};
  for (const Node& child : root_.children) b.Emit(child, "");
  std::string packedIndex = RawDeflate(b.index, level_);

  // The fixed header takes 16 bytes (4 + 2 + 4 + 2 + 4), so a gap of 4 puts the index header at
  // 20.
  const uint16_t indexOffset = static_cast<uint16_t>(16 + indexGap_);
  std::string out = signature_;
  Put16(out, indexOffset);
  Put32(out, 0);
  Put16(out, version_);
  Put32(out, 0);
  out.append(indexGap_, '\0');
  Put32(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(root_.children.size()));
  Put32(out, static_cast<uint32_t>(b.index.size()));
  Put32(out, static_cast<uint32_t>(packedIndex.size()));
  Put32(out, 0);
  out += packedIndex;
  // Turns the data-relative offsets into the file offsets that placements report.
  uint64_t dataStart = out.size();
  out += b.data;
  if (placements) {
    placements->clear();
    for (size_t i = 0; i < b.dataOffsets.size(); ++i)
      (*placements)[b.dataOffsets[i].first] =
          PackPlacement{dataStart + b.dataOffsets[i].second, b.packedSizes[i].second};
  }
  return out;
}

void PackWriter::Write(const std::filesystem::path& file,
                       std::map<std::string, PackPlacement>* placements) const {
  std::string bytes = Build(placements);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RawDeflate(const std::string& bytes, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound covers the worst case, so a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&z, bytes.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string RawInflate(const std::string& packed, size_t expected, bool* ok) {
  z_stream z{};
  if (ok) *ok = false;
  if (inflateInit2(&z, -15) != Z_OK) return {};
  // The spare byte exposes a stream that unpacks to more than expected: with 5 expected, a sixth
  // byte still fits and makes the total differ.
  std::string out(expected + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int code = inflate(&z, Z_FINISH);
  size_t made = z.total_out;
  inflateEnd(&z);
  if (code != Z_STREAM_END || made != expected) return {};
  out.resize(made);
  if (ok) *ok = true;
  return out;
}

}  // namespace testkit
