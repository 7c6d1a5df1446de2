// Writes the sample's opening movie with the testkit's movie writer:
//   make_sample_movie OUT.avi [SECONDS]
// Eight seconds (or the seconds given: a whole-program run takes a long cut,
// which cannot end by itself while the run looks) at 12 pictures a second,
// 320 x 180: a sun rising behind dark hills under a violet sky, which turns
// to the orange of day for its last second and a half, over a soft swelling
// chord.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/testkit/MovieWriter.h"

namespace {

constexpr int kWidth = 320, kHeight = 180, kFps = 12;
// Pictures in all, and the first whose sky is day's (a second and a half before the end).
int g_frames = 96;
int DayFrom() { return g_frames - kFps * 3 / 2; }

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

uint32_t Picture(int frame, int x, int y) {
  // The hills' outline: two slow waves.
  const double ridge = 130 + 12 * std::sin(x / 38.0) + 7 * std::sin(x / 15.0 + 1.3);
  if (y >= ridge) return Rgb(40, 22, 52);
  // The sun climbs from behind the hills to a third of the height.
  const double sunY = 150 - 90.0 * frame / (g_frames - 1), sunX = 200;
  const double d = std::hypot(x - sunX, y - sunY);
  if (d <= 22) return Rgb(255, 214, 90);
  const int shade = int(30.0 * y / kHeight);
  if (frame >= DayFrom()) return Rgb(235, 130 + shade / 2, 40);
  return Rgb(165 + shade, 48 + shade / 3, 160 - shade / 2);
}

// A chord of three soft tones that swells and fades.
double Wave(double t) {
  const double length = double(g_frames) / kFps;
  const double envelope = std::sin(M_PI * std::fmin(t / length, 1.0));
  const double chord =
      std::sin(2 * M_PI * 220.0 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
  return 0.06 * envelope * chord;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_sample_movie OUT.avi [SECONDS]\n");
    return 2;
  }
  if (argc == 3) {
    const int seconds = std::atoi(argv[2]);
    if (seconds < 2 || seconds > 600) {
      std::fprintf(stderr, "make_sample_movie: SECONDS lies outside 2..600\n");
      return 2;
    }
    g_frames = seconds * kFps;
  }
  testkit::MovieClip clip;
  clip.width = kWidth;
  clip.height = kHeight;
  clip.fps = kFps;
  clip.frames = g_frames;
  clip.container = "avi";
  clip.quality = 5;
  clip.picture = Picture;
  clip.wave = Wave;
  clip.soundRate = 11025;
  if (!testkit::WriteMovie(argv[1], clip)) return 1;
  std::printf("make_sample_movie: %s\n", argv[1]);
  return 0;
}
