// Sound files: WAV, Ogg Vorbis and MP3; the first byte chooses the name.
#include <vector>

#include "app/dx/DecodeSoundFile.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"fuzz.wav", "fuzz.ogg", "fuzz.mp3"};
  std::string path = fuzz::WriteInput(data + 1, size - 1, kNames[data[0] % 3]);
  WAVEFORMATEX format{};
  DecodeSoundFile(path.c_str(), &format, nullptr, 0, 1.0);
  std::vector<uint8_t> pcm;
  DecodeSoundFile(path.c_str(), &format, &pcm, 1u << 20, 0.5);
  return 0;
}
