#pragma once
// The fake text editor's memo: "memo.txt" in the write folder, read in any
// of the usual encodings and written back through the safe file write, with
// a cache that keeps a text whose write failed for the next editor.

#include <cstdint>
#include <string>
#include <string_view>

namespace disguise {

/// The memo's file name in the write folder.
inline constexpr char kMemoFileName[] = "memo.txt";
/// A memo larger than this is not read (the editor starts empty).
inline constexpr uint32_t kMemoMostBytes = 16u << 20;
/// The UTF-8 byte-order mark a memo that CP932 cannot hold is written with.
inline constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

/// The last text whose write failed; pending until a write succeeds.
struct memo_cache_t {
  std::string text;  ///< UTF-8, CR LF line ends
  bool pending = false;
};
memo_cache_t& MemoCache();

/// Decodes a memo file by its start (FF FE UTF-16 little-endian, FE FF big-endian, EF BB BF UTF-8, else
/// CP932; a UTF-32 mark counts as CP932) into UTF-8 with every line end made CR LF. False (and an
/// empty text) when the bytes cannot be decoded.
bool DecodeMemo(std::string_view bytes, std::string* utf8);
/// The file's bytes for a UTF-8 text: CP932 without a mark when every character fits, else UTF-8 with
/// its mark, so nothing typed or read is lost.
std::string EncodeMemo(const std::string& utf8);

/// The text a new editor shows: the pending cache, else the file decoded; empty when the file is
/// missing, too large or undecodable (the last two logged).
std::string LoadMemo();
/// Keeps the editor's text (line ends made CR LF) as the pending cache and writes it.
bool SaveMemo(const std::string& utf8);
/// Writes the cache to the file; on success the cache is emptied, else one log line and it stays pending.
bool WriteMemo();

}  // namespace disguise
