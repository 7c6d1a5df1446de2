#pragma once
// Screenshots: the design area of the render target saved as an image file,
// by default into the folder "ss" of the write folder, named by date and time.

#include <ctime>
#include <string>

/// "CaptureFormat": the D3DX image file format of screenshots (0 BMP, 1 JPEG, 3 PNG, 4 DDS, 6 DIB).
inline int g_captureFormat = 1;

/// The extension of a capture format (with its dot), or null for a format that can't be saved.
const char* CaptureExtension(int format);
/// The default path (without extension) of a screenshot taken at a local time.
std::string DefaultScreenshotPath(const std::tm& local);
/// Saves the design area of render target 0; an empty path (kMaxPathBytes) receives the path used.
bool TakeScreenshot(char* path);
