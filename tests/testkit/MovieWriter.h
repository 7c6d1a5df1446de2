#pragma once
// Small movie files made in code with FFmpeg's encoders: MPEG-4 part 2
// pictures of solid colours and, optionally, a tone as 16-bit PCM, in a
// Matroska or AVI container.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

/// What a generated movie holds.
struct MovieClip {
  int width = 64;
  int height = 48;
  int frames = 10;
  int fps = 25;
  /// A8R8G8B8 colour of each frame, cycled.
  std::vector<uint32_t> colors = {0xFFFF0000};
  /// When set, draws each frame instead: the R8G8B8 colour at (x, y) of the frame numbered from 0.
  std::function<uint32_t(int frame, int x, int y)> picture;
  /// Adds a mono 16-bit tone over the whole movie.
  bool sound = true;
  /// When set, the sound instead of the tone: the sample (-1 to 1) at t seconds.
  std::function<double(double t)> wave;
  int soundRate = 22050;
  /// "matroska" or "avi".
  std::string container = "matroska";
  /// The encoder's quality scale (2 good .. 31 poor).
  int quality = 3;
};

/// Writes the movie to path; false (with the reason on stderr) when FFmpeg could not.
bool WriteMovie(const std::filesystem::path& path, const MovieClip& clip);

}  // namespace testkit

namespace testkit {

/// Overwrites the payload of every video chunk ("00dc") of an AVI file from the picture of that index on
/// with noise, keeping the chunk structure, so the file opens and breaks only while pictures are decoded.
/// Returns the number of chunks damaged.
int DamageAviPictures(std::string& bytes, int fromPicture);

}  // namespace testkit
