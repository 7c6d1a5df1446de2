#pragma once
// Builds pack archives for tests: nested folders, code page 932 names,
// chosen last-write times, and the placement of each entry's packed bytes so
// that a test can damage them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

/// A FILETIME (2020-01-01) used when a test does not care.
inline constexpr uint64_t kDefaultPackTime = 132223104000000000ULL;

/// Where an entry's packed bytes sit in the built pack.
struct PackPlacement {
  uint64_t fileOffset = 0;  ///< from the start of the pack file
  uint64_t packedSize = 0;
};

class PackWriter {
 public:
  /// Adds a file at a backslash-separated path ("Data\\A.DAT"); folders on the
  /// way are made or reused. The same path twice gives two entries.
  PackWriter& AddFile(const std::string& path, const std::string& bytes,
                      uint64_t lastWriteTime = kDefaultPackTime);
  /// Adds a file whose index record claims another unpacked size (a lying index).
  PackWriter& AddFileClaiming(const std::string& path, const std::string& bytes, uint64_t claimedSize,
                              uint64_t lastWriteTime = kDefaultPackTime);
  /// Adds a file stored with the given packed bytes as they are (none at
  /// all, say) and the given unpacked size in its record.
  PackWriter& AddFilePacked(const std::string& path, const std::string& packed, uint64_t size,
                            uint64_t lastWriteTime = kDefaultPackTime);
  /// Adds an empty folder (or reuses it).
  PackWriter& AddFolder(const std::string& path, uint64_t lastWriteTime = kDefaultPackTime);
  /// The file header's version field.
  PackWriter& SetVersion(uint16_t version);
  /// The four signature bytes.
  PackWriter& SetSignature(const std::string& four);
  /// Bytes between the file header and the index header.
  PackWriter& SetIndexGap(uint16_t gap);
  /// Deflate level of index and entries.
  PackWriter& SetLevel(int level);

  /// The pack's bytes; placements (when given) get every file entry by path,
  /// the n-th duplicate of a path as "path#n".
  std::string Build(std::map<std::string, PackPlacement>* placements = nullptr) const;
  /// Builds and writes the pack to a file.
  void Write(const std::filesystem::path& file,
             std::map<std::string, PackPlacement>* placements = nullptr) const;

  /// One node of the tree, in the order added.
  struct Node {
    std::string name;
    bool folder = false;
    std::string bytes;
    uint64_t lastWriteTime = kDefaultPackTime;
    std::vector<Node> children;
    std::optional<uint64_t> claimedSize;
    std::optional<std::string> packed;  ///< stored as is instead of deflating bytes
  };

 private:
  /// The folder a path's last component goes into, made as needed.
  Node* FolderFor(const std::string& path, std::string& last);

  Node root_{"", true, "", 0, {}, std::nullopt, std::nullopt};
  uint16_t version_ = 0;
  std::string signature_ = std::string("PAK\0", 4);
  uint16_t indexGap_ = 0;
  int level_ = 6;
};

/// Raw deflate (window bits -15) of bytes at a level.
std::string RawDeflate(const std::string& bytes, int level = 6);
/// Raw inflate of a whole stream; "" and ok false when it is damaged.
std::string RawInflate(const std::string& packed, size_t expected, bool* ok = nullptr);

}  // namespace testkit
