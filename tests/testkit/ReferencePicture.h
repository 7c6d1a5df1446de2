#pragma once
// Frames compared against reference pictures kept in tests/data/render. A
// missing reference fails; with VELMO_WRITE_REFERENCES=1 in the environment
// the frame is written as the new reference (look at it before committing).
// A frame that does not match is left beside the temporary folder's
// "velmo-render" for a look. Header-only: only binaries that link the
// device and image layers include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DXImage.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

namespace testkit {

/// Where reference pictures are kept.
inline std::filesystem::path ReferencePictureFolder() { return ExternalTestData() / "render"; }

/// A frame as PNG bytes, opaque.
inline std::string EncodeFramePng(IDirect3DDevice9& device, const std::vector<uint32_t>& pixels,
                                  uint32_t width, uint32_t height) {
  std::vector<uint32_t> opaque(pixels);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  return EncodePicture(device, width, height, opaque);
}

/// Whether a frame matches the reference "<name>.png": every channel of red, green and blue within
/// tolerance, except at most `outliers` pixels.
inline ::testing::AssertionResult MatchesReference(IDirect3DDevice9& device,
                                                   const std::vector<uint32_t>& pixels, uint32_t width,
                                                   uint32_t height, const std::string& name,
                                                   int tolerance = 8, size_t outliers = 0) {
  const std::filesystem::path reference = ReferencePictureFolder() / (name + ".png");
  if (pixels.size() != size_t(width) * height)
    return ::testing::AssertionFailure() << "the frame has " << pixels.size() << " pixels";
  const char* write = std::getenv("VELMO_WRITE_REFERENCES");
  if (write && std::string(write) == "1") {
    WriteBytes(reference, EncodeFramePng(device, pixels, width, height));
    return ::testing::AssertionFailure() << "wrote " << reference << "; look at it, commit it, run again";
  }
  const std::string bytes = ReadBytes(reference);
  if (bytes.empty())
    return ::testing::AssertionFailure()
           << "no reference picture " << reference << " (VELMO_WRITE_REFERENCES=1 writes it)";
  D3DXDecodedImage image;
  if (FAILED(D3DXDecodeImage(bytes.data(), uint32_t(bytes.size()), &image)) || image.faces.empty())
    return ::testing::AssertionFailure() << "reference " << reference << " does not decode";
  if (image.info.Width != width || image.info.Height != height)
    return ::testing::AssertionFailure()
           << "reference " << reference << " is " << image.info.Width << " x " << image.info.Height;
  size_t bad = 0;
  size_t first = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      int a = int((pixels[i] >> shift) & 0xFF), b = int((image.faces[0][i] >> shift) & 0xFF);
      if (std::abs(a - b) > tolerance) {
        if (bad++ == 0) first = i;
        break;
      }
    }
  }
  if (bad <= outliers) return ::testing::AssertionSuccess();
  const std::filesystem::path actual =
      std::filesystem::temp_directory_path() / "velmo-render" / (name + ".png");
  WriteBytes(actual, EncodeFramePng(device, pixels, width, height));
  return ::testing::AssertionFailure()
         << bad << " pixels differ from " << reference << ", the first at (" << first % width << ", "
         << first / width << "): " << std::hex << pixels[first] << " against " << image.faces[0][first]
         << std::dec << "; the frame is in " << actual;
}

}  // namespace testkit
