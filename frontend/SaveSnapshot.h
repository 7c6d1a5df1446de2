#pragma once
// The snapshot beside each slot's save file: a bitmap of the screen at the
// save with a 128-byte block between its headers and its pixels that ties it
// to its slot and carries a caption, guarded by a CRC-32. Written here,
// checked, read back as a cleaned caption and a texture, and renumbered when
// a slot's files move to another slot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Types.h"
#include "script/SaveFile.h"

class D3DTexture;

/// The block's magic, "KRSN".
inline constexpr char kSnapshotMagic[4] = {'K', 'R', 'S', 'N'};
/// The block's size and version.
inline constexpr uint32_t kSnapshotBlockBytes = 128;
inline constexpr uint32_t kSnapshotBlockVersion = 1;
/// The caption field: 108 bytes at offset 16, holding at most 106 bytes of text and its NUL.
inline constexpr uint32_t kSnapshotCaptionOffset = 16;
inline constexpr uint32_t kSnapshotCaptionBytes = 108;
inline constexpr uint32_t kSnapshotCaptionMost = 106;
/// The CRC-32 of the first 124 bytes, at offset 124.
inline constexpr uint32_t kSnapshotCrcOffset = 124;
/// The bitmap file header; bfSize at 2 and bfOffBits at 10.
inline constexpr uint32_t kBitmapFileHeaderBytes = 14;
/// A file of this many bytes or fewer holds no picture (a bitmap's two headers alone).
inline constexpr uint32_t kBitmapSmallestBytes = 54;
/// The smallest bitmap info header (BITMAPCOREHEADER).
inline constexpr uint32_t kBitmapInfoHeaderSmallest = 12;

/// The snapshot path of a slot: its save file with ".bmp" in place of ".dat".
std::string SnapshotPath(int slot);

/// A snapshot file taken apart: the stored caption and the plain bitmap without the block.
struct SnapshotContents {
  std::string caption;         ///< as stored (markup included)
  std::vector<uint8_t> bitmap;  ///< bfOffBits lowered by the block's size
};
/// Where the block stands: 14 + biSize + palette. False ("bad block") when biSize is under 12 or the
/// block would pass the end.
bool FindSnapshotBlock(const uint8_t* file, size_t size, size_t& offset);
/// Checks a whole snapshot file for the slot (magic, size, version, slot, CRC, a NUL in the caption);
/// false for a file of 54 bytes or less or a bad block.
bool CheckSnapshotFile(const uint8_t* file, size_t size, int slot, size_t* blockOffset = nullptr);
/// Checks the file and takes it apart; false as CheckSnapshotFile.
bool ParseSnapshotFile(const uint8_t* file, size_t size, int slot, SnapshotContents& out);
/// The file bytes for a plain bitmap with the block inserted; empty when the bitmap is 54 bytes or less
/// or its bfOffBits lies outside it.
std::vector<uint8_t> BuildSnapshotFile(const uint8_t* bitmap, size_t size, int slot, const char* caption);

/// `SaveSlotSnapshot`: encodes the picture as a bitmap and writes the slot's snapshot; 0 when written,
/// 2 when not (the file is then deleted; a slot outside 0-109 touches no file).
int SaveSlotSnapshot(int slot, const D3DTexture* picture, const std::string& caption);
/// `WriteSnapshotFile`: inserts the block and writes the file through the safe write; on a failure with
/// a path the file is deleted.
bool WriteSnapshotFile(const std::string& path, int slot, const char* caption, const uint8_t* bitmap, size_t size);
/// The texture formats the reader asks for in turn on a display format: X1R5G5B5 first on a 16-bit one,
/// then R8G8B8, then the image's own (unknown).
std::vector<D3DFORMAT> SnapshotTextureFormats(D3DFORMAT display);
/// `ReadSlotSnapshot`: the cleaned caption and a texture of the picture; 0 when both are given, 1
/// otherwise (the caption stays when only the texture fails).
int ReadSlotSnapshot(int slot, std::string& caption, std::shared_ptr<D3DTexture>& texture);
/// `DeleteSlotSnapshot`: true when deleted or absent.
bool DeleteSlotSnapshot(int slot);
/// A save's old picture while the slot's file is replaced: renamed beside it (true when renamed or
/// absent), then renamed back or deleted.
bool SetSlotSnapshotAside(int slot, SnapshotAside step);
/// Start-up: a picture a cut-off save left aside goes back to its slot while the slot still holds the save
/// it belongs to, and is deleted otherwise.
void SettleSnapshotsAside();

/// `StripBraceCodes`, `StripBracketCodes`, `StripLineBreaks`: the three passes of caption cleaning; each
/// steps over double-byte characters.
std::string StripBraceCodes(const std::string& text);
std::string StripBracketCodes(const std::string& text);
std::string StripLineBreaks(const std::string& text);
/// `CleanSnapshotCaption`: the three passes in order.
std::string CleanSnapshotCaption(const std::string& stored);

/// A snapshot file's bytes given the new slot number (the block's CRC made again): false, the bytes
/// untouched, when the block does not check for the old slot (a file of 54 bytes or less included). The
/// slot moves write the renumbered bytes as the new slot's picture (`RenumberSnapshot`, SlotFiles.cpp).
bool RenumberSnapshotBytes(uint8_t* file, size_t size, int newSlot, int oldSlot);
