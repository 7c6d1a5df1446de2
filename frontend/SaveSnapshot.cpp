#include "frontend/SaveSnapshot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "foundation/Crc32.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "frontend/SlotFiles.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "script/SaveFile.h"

namespace {

static_assert(kSnapshotCrcOffset == kCrcRecordBytes, "the block's check covers the bytes before it");

/// Writes the block's check: the CRC-32 of the bytes before it.
void PutSnapshotCheck(uint8_t* block) { WriteLe32(block + kSnapshotCrcOffset, Crc32OfRecord(block)); }

constexpr uint32_t kBfOffBitsOffset = 10;
constexpr uint32_t kBiBitCountOffset = 28;

/// The palette that follows the info header: 4 << biBitCount bytes for 8 bits or fewer.
uint64_t PaletteBytes(uint16_t bitCount) { return bitCount <= 8 ? uint64_t(4) << bitCount : 0; }

/// The width of the character at `at`: 2 for a lead byte with its trail byte, else 1.
size_t CharacterWidth(const std::string& text, size_t at) {
  return win32::IsDBCSLeadByte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
}

/// The longest prefix of at most `most` bytes that ends on a whole character.
std::string CaptionCut(const char* caption, size_t most) {
  if (!caption) return {};
  const std::string text(caption, strnlen(caption, most + 1));
  size_t at = 0;
  while (at < text.size() && at + CharacterWidth(text, at) <= most) at += CharacterWidth(text, at);
  return text.substr(0, at);
}

bool IsSixteenBitFormat(D3DFORMAT format) {
  return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

}  // namespace

std::string SnapshotPath(int slot) {
  std::string path = SaveFilePath(slot + 1);
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path.resize(dot);
  return path + ".bmp";
}

bool FindSnapshotBlock(const uint8_t* file, size_t size, size_t& offset) {
  if (!file || size <= kBitmapSmallestBytes) return false;
  const uint32_t biSize = ReadLe32(file + kBitmapFileHeaderBytes);
  if (biSize < kBitmapInfoHeaderSmallest) return false;
  // A core header (12 bytes) has no 16-bit count at offset 28 of the file; it is read only when the
  // info header reaches it.
  const uint16_t bitCount = biSize >= kBiBitCountOffset + 2 - kBitmapFileHeaderBytes
                                ? ReadLe16(file + kBiBitCountOffset)
                                : ReadLe16(file + kBitmapFileHeaderBytes + 10);
  const uint64_t at = uint64_t(kBitmapFileHeaderBytes) + biSize + PaletteBytes(bitCount);
  if (at + kSnapshotBlockBytes > size) return false;
  offset = size_t(at);
  return true;
}

bool CheckSnapshotFile(const uint8_t* file, size_t size, int slot, size_t* blockOffset) {
  size_t at = 0;
  if (!FindSnapshotBlock(file, size, at)) return false;
  const uint8_t* block = file + at;
  if (std::memcmp(block, kSnapshotMagic, 4) != 0 || ReadLe32(block + 4) != kSnapshotBlockBytes ||
      ReadLe32(block + 8) != kSnapshotBlockVersion || slot < 0 || ReadLe32(block + 12) != uint32_t(slot) ||
      ReadLe32(block + kSnapshotCrcOffset) != Crc32OfRecord(block))
    return false;
  if (!std::memchr(block + kSnapshotCaptionOffset, 0, kSnapshotCaptionBytes)) return false;
  if (blockOffset) *blockOffset = at;
  return true;
}

bool ParseSnapshotFile(const uint8_t* file, size_t size, int slot, SnapshotContents& out) {
  out = SnapshotContents{};
  size_t at = 0;
  if (!CheckSnapshotFile(file, size, slot, &at)) return false;
  out.caption = reinterpret_cast<const char*>(file + at + kSnapshotCaptionOffset);
  out.bitmap.reserve(size - kSnapshotBlockBytes);
  out.bitmap.insert(out.bitmap.end(), file, file + at);
  out.bitmap.insert(out.bitmap.end(), file + at + kSnapshotBlockBytes, file + size);
  const uint32_t offBits = ReadLe32(out.bitmap.data() + kBfOffBitsOffset);
  // A bfOffBits that never counted the block leaves a bitmap the decoder refuses; only the caption counts.
  WriteLe32(out.bitmap.data() + kBfOffBitsOffset,
            offBits >= kSnapshotBlockBytes ? offBits - kSnapshotBlockBytes : 0);
  return true;
}

std::vector<uint8_t> BuildSnapshotFile(const uint8_t* bitmap, size_t size, int slot, const char* caption) {
  if (!bitmap || size <= kBitmapSmallestBytes) return {};
  const uint32_t offBits = ReadLe32(bitmap + kBfOffBitsOffset);
  if (offBits < kBitmapFileHeaderBytes || offBits > size) return {};
  uint8_t block[kSnapshotBlockBytes] = {};
  std::memcpy(block, kSnapshotMagic, 4);
  WriteLe32(block + 4, kSnapshotBlockBytes);
  WriteLe32(block + 8, kSnapshotBlockVersion);
  WriteLe32(block + 12, uint32_t(slot));
  // Cut at a whole character, so the shown caption never ends in half a double-byte character.
  const std::string text = CaptionCut(caption, kSnapshotCaptionMost);
  std::memcpy(block + kSnapshotCaptionOffset, text.data(), text.size());
  PutSnapshotCheck(block);
  std::vector<uint8_t> file;
  file.reserve(size + kSnapshotBlockBytes);
  file.insert(file.end(), bitmap, bitmap + offBits);
  file.insert(file.end(), block, block + kSnapshotBlockBytes);
  file.insert(file.end(), bitmap + offBits, bitmap + size);
  // bfSize keeps the plain bitmap's size; only bfOffBits counts the block.
  WriteLe32(file.data() + kBfOffBitsOffset, offBits + kSnapshotBlockBytes);
  return file;
}

bool WriteSnapshotFile(const std::string& path, int slot, const char* caption, const uint8_t* bitmap, size_t size) {
  if (path.empty()) return false;
  const std::vector<uint8_t> file = BuildSnapshotFile(bitmap, size, slot, caption);
  if (file.empty() || WriteFileSafely(path.c_str(), file.data(), uint32_t(file.size())) != 1) {
    DeleteFileWithRetry(path);
    return false;
  }
  return true;
}

int SaveSlotSnapshot(int slot, const D3DTexture* picture, const std::string& caption) {
  if (slot < 0 || slot >= kSlotCount) return kSaveLoadWriteFailed;
  const std::string path = SnapshotPath(slot);
  std::vector<uint8_t> bitmap;
  if (!picture || !picture->texture_ ||
      FAILED(D3DXSaveTextureToFileInMemory(&bitmap, D3DXIFF_BMP, picture->texture_.get(), nullptr))) {
    DeleteFileWithRetry(path);
    return kSaveLoadWriteFailed;
  }
  return WriteSnapshotFile(path, slot, caption.c_str(), bitmap.data(), bitmap.size()) ? kSaveLoadDone
                                                                                      : kSaveLoadWriteFailed;
}

std::vector<D3DFORMAT> SnapshotTextureFormats(D3DFORMAT display) {
  std::vector<D3DFORMAT> formats;
  if (IsSixteenBitFormat(display)) formats.push_back(D3DFMT_X1R5G5B5);
  formats.push_back(D3DFMT_R8G8B8);
  formats.push_back(D3DFMT_UNKNOWN);
  return formats;
}

int ReadSlotSnapshot(int slot, std::string& caption, std::shared_ptr<D3DTexture>& texture) {
  caption.clear();
  texture.reset();
  if (slot < 0 || slot >= kSlotCount) return 1;
  const std::string path = SnapshotPath(slot);
  if (!FindFile(path.c_str())) return 1;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path.c_str(), &size);
  SnapshotContents contents;
  if (!file || !ParseSnapshotFile(file.data(), size, slot, contents)) return 1;
  caption = CleanSnapshotCaption(contents.caption);
  if (!D3dapp || !D3dapp->Device) return 1;
  for (D3DFORMAT format : SnapshotTextureFormats(D3dapp->PresentParameters.BackBufferFormat)) {
    D3DTexture* made = nullptr;
    if (SUCCEEDED(CreateTextureFromMemory(contents.bitmap.data(), uint32_t(contents.bitmap.size()), &made, format)) &&
        made) {
      texture.reset(made, [](D3DTexture* t) { t->Release(); });
      return 0;
    }
  }
  return 1;
}

bool DeleteSlotSnapshot(int slot) {
  if (slot < 0 || slot >= kSlotCount) return false;
  return DeleteFileWithRetry(SnapshotPath(slot)) == 0;
}

namespace {

/// The slot's save file as it is on disk now, as a word for a file name: its size and CRC-32, or "none".
std::string SaveFileIdentity(int slot) {
  const std::string body = SaveFilePath(slot + 1);
  if (!FindFile(body.c_str())) return "none";
  uint32_t size = 0;
  FileBuffer file = LoadFile(body.c_str(), &size);
  if (!file) return "unread";
  char word[24];
  std::snprintf(word, sizeof word, "%08x%08x", size, Crc32(file.data(), size));
  return word;
}

/// The slot's picture set aside, named after the save file it belonged to: "<picture>.<identity>.old".
std::string AsidePath(int slot, const std::string& identity) { return SnapshotPath(slot) + "." + identity + ".old"; }

/// The identities of the slot's pictures set aside (normally none or one).
std::vector<std::string> AsideIdentities(int slot) {
  const std::string picture = SnapshotPath(slot);
  const std::string prefix = picture.substr(win32::FindLastSeparator(picture) + 1) + ".";
  constexpr size_t kSuffix = 4;  // ".old"
  std::vector<std::string> out;
  for (const win32::FindData& found : win32::FindFiles(AsidePath(slot, "*")))
    if (found.name.size() > prefix.size() + kSuffix)
      out.push_back(found.name.substr(prefix.size(), found.name.size() - prefix.size() - kSuffix));
  return out;
}

bool DropAsides(int slot) {
  bool all = true;
  for (const std::string& identity : AsideIdentities(slot))
    all = DeleteFileWithRetry(AsidePath(slot, identity)) == 0 && all;
  return all;
}

}  // namespace

bool SetSlotSnapshotAside(int slot, SnapshotAside step) {
  if (slot < 0 || slot >= kSlotCount) return false;
  const std::string path = SnapshotPath(slot);
  switch (step) {
    case SnapshotAside::Set:
      // One left aside by a save cut off earlier must never come back over this one.
      if (!DropAsides(slot)) return false;
      // The name says which save the picture belongs to: a start after a cut-off save puts it back only
      // while that save is still the slot's.
      return !FindFile(path.c_str()) || win32::MoveFileReplace(path, AsidePath(slot, SaveFileIdentity(slot)));
    case SnapshotAside::PutBack: {
      bool all = true;
      for (const std::string& identity : AsideIdentities(slot))
        all = win32::MoveFileReplace(AsidePath(slot, identity), path) && all;
      return all;
    }
    case SnapshotAside::Drop:
      return DropAsides(slot);
  }
  return false;
}

void SettleSnapshotsAside() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::vector<std::string> asides = AsideIdentities(slot);
    if (asides.empty()) continue;
    const std::string path = SnapshotPath(slot), current = SaveFileIdentity(slot);
    for (const std::string& identity : asides) {
      const std::string aside = AsidePath(slot, identity);
      // The save was cut off before its file was replaced: the earlier save keeps its picture. Once replaced,
      // the picture belongs to no save of the slot.
      if (identity == current && !FindFile(path.c_str()) && win32::MoveFileReplace(aside, path)) continue;
      DeleteFileWithRetry(aside);
    }
  }
}

// ---- caption cleaning ----

std::string StripBraceCodes(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t width = CharacterWidth(text, i);
    if (width == 2 || text[i] != '{') {
      out.append(text, i, width);
      i += width;
      continue;
    }
    size_t slash = std::string::npos, close = std::string::npos;
    for (size_t j = i + 1; j < text.size(); j += CharacterWidth(text, j)) {
      if (CharacterWidth(text, j) == 2) continue;
      if (text[j] == '/' && slash == std::string::npos) slash = j;
      if (text[j] == '}') {
        close = j;
        break;
      }
    }
    if (close != std::string::npos) {
      if (slash != std::string::npos) out.append(text, i + 1, slash - i - 1);
      i = close + 1;
    } else if (slash != std::string::npos) {
      out.append(text, i + 1, slash - i - 1);
      break;
    } else {
      ++i;
    }
  }
  return out;
}

std::string StripBracketCodes(const std::string& text) {
  std::string out;
  size_t i = 0;
  bool inside = false;
  while (i < text.size()) {
    const size_t width = CharacterWidth(text, i);
    if (width == 1 && !inside && text[i] == '[') {
      inside = true;  // an unclosed group drops the rest of the text
    } else if (width == 1 && inside && text[i] == ']') {
      inside = false;
    } else if (!inside) {
      out.append(text, i, width);
    }
    i += width;
  }
  return out;
}

std::string StripLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t width = CharacterWidth(text, i);
    if (width == 2 || (text[i] != '\r' && text[i] != '\n')) out.append(text, i, width);
    i += width;
  }
  return out;
}

std::string CleanSnapshotCaption(const std::string& stored) {
  return StripLineBreaks(StripBracketCodes(StripBraceCodes(stored)));
}

bool RenumberSnapshotBytes(uint8_t* file, size_t size, int newSlot, int oldSlot) {
  size_t at = 0;
  if (!CheckSnapshotFile(file, size, oldSlot, &at)) return false;
  uint8_t* block = file + at;
  WriteLe32(block + 12, uint32_t(newSlot));
  PutSnapshotCheck(block);
  return true;
}
