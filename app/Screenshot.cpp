/*
 * Writes the picture on render target 0 to an image file and can report the name it chose.
 * TakeScreenshot settles the path first, the caller's or a dated default, and completes it with
 * the extension for g_captureFormat. Only then does it create the folder and save. Each failure
 * returns false and leaves the caller's buffer as it was.
 */
#include "app/Screenshot.h"

#include <cstdio>
#include <cstring>

#include "app/FrameRateText.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/NamePath.h"
#include "platform/d3dx9/D3DXImage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Process.h"

namespace {

// The path's last component has an extension.
bool HasExtension(const std::string& path) { return ExtensionDot(path) != std::string::npos; }

}  // namespace

const char* CaptureExtension(int format) {
  switch (format) {
    case D3DXIFF_BMP: return ".bmp";
    case D3DXIFF_JPG: return ".jpg";
    case D3DXIFF_TGA: return ".tga";
    case D3DXIFF_PNG: return ".png";
    case D3DXIFF_DDS: return ".dds";
    case D3DXIFF_PPM: return ".ppm";
    case D3DXIFF_DIB: return ".dib";
    case D3DXIFF_HDR: return ".hdr";
    case D3DXIFF_PFM: return ".pfm";
    default: return nullptr;
  }
}

std::string DefaultScreenshotPath(const std::tm& local) {
  char name[64];
  // 5 March 2024, 14:07:09 gives ss\240305_140709; two shots within one second get the same name.
  std::snprintf(name, sizeof name, "ss\\%02d%02d%02d_%02d%02d%02d", (local.tm_year + 1900) % 100, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kWrite, name);
  return path;
}

bool TakeScreenshot(char* path) {
  if (!D3dapp || !D3dapp->Device) return false;
  std::shared_ptr<IDirect3DSurface9> target;
  if (FAILED(D3dapp->Device->GetRenderTarget(0, &target)) || !target) return false;
  const bool callerGavePath = path && path[0] != '\0';
  std::string file;
  if (callerGavePath) {
    file = path;
  } else {
    file = DefaultScreenshotPath(win32::GetLocalTime());
  }
  const char* extension = CaptureExtension(g_captureFormat);
  if (!extension) {
    LogPrintf("TakeScreenshot: CaptureFormat %d is not an image format", g_captureFormat);
    return false;
  }
  // An extension the caller gave stays, even when it differs from the format, which
  // g_captureFormat alone decides.
  if (!HasExtension(file)) file += extension;
  // Checked after the extension is added, so the path and its terminator fit the kMaxPathBytes
  // buffer that the copy at the end fills.
  if (file.size() >= kMaxPathBytes) return false;
  win32::MakeSureDirectoryPathExists(file);
  D3DSURFACE_DESC desc;
  target->GetDesc(&desc);
  const win32::RECT area = DesignArea(int(desc.Width), int(desc.Height));
  HRESULT hr = D3DXSaveSurfaceToFileA(file.c_str(), D3DXIMAGE_FILEFORMAT(g_captureFormat), target.get(), nullptr, &area);
  if (FAILED(hr)) {
    LogPrintf("%s: %s \"%s\"", "D3DXSaveSurfaceToFile", DXGetErrorString(hr), LoggedPath(file));
    return false;
  }
  // Null and empty both select the default path, but only an empty buffer can receive it.
  if (path && !callerGavePath) std::memcpy(path, file.c_str(), file.size() + 1);
  return true;
}
