#include "app/dx/DSMovie9.h"

#include <cstring>
#include <map>

#include "app/dx/D3DApplication.h"
#include "app/dx/DirectSound.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"

namespace {

std::shared_ptr<DSMovie9> g_moviePlayer;
// The window each player shows its movie in, for the routing of message 1115.
std::map<win32::HWND, std::weak_ptr<DSMovie9>> g_moviePlayers;
win32::HWND g_movieWindow = nullptr;

bool IsEndEvent(long code) {
  return code == dshow::EC_COMPLETE || code == dshow::EC_USERABORT || code == dshow::EC_ERRORABORT;
}

// Render states the movie picture changes, put back after it is drawn.
struct SavedState {
  D3DRENDERSTATETYPE state;
  uint32_t value;
};

}  // namespace

const char* MovieErrorName(HRESULT hr) {
  if (const char* name = dshow::DShowErrorName(hr)) return name;
  return SoundErrorName(hr);
}

VideoRects FitVideoRect(int32_t width, int32_t height, const RECT& client) {
  VideoRects r;
  r.source = RECT{0, 0, width, height};
  const int32_t W = client.right - client.left, H = client.bottom - client.top;
  RECT dest{0, 0, W, H};
  if (width > 0 && height > 0) {
    // Integer arithmetic, widened so large sizes cannot overflow.
    const int64_t w = width, h = height;
    if (H < h * W / w) {
      int32_t fitted = int32_t(w * H / h);
      dest.left = (W - fitted) / 2;
      dest.right = dest.left + fitted;
    } else if (W < w * H / h) {
      int32_t fitted = int32_t(h * W / w);
      dest.top = (H - fitted) / 2;
      dest.bottom = dest.top + fitted;
    }
  }
  dest.left += client.left;
  dest.right += client.left;
  dest.top += client.top;
  dest.bottom += client.top;
  r.dest = dest;
  return r;
}

DSMovie9::~DSMovie9() { Stop(); }

HRESULT DSMovie9::Fail(const char* operation, HRESULT hr) {
  if (Path.empty())
    LogPrintf("%s: %s", operation, MovieErrorName(hr));
  else
    LogPrintf("%s: %s \"%s\"", operation, MovieErrorName(hr), LoggedPath(Path));
  return hr;
}

HRESULT DSMovie9::Open(const char* path, win32::HWND window) {
  if (!window) window = win32::GetActiveWindow();
  HRESULT hr = OpenEVR(path, window);
  if (FAILED(hr)) hr = OpenVMR9(path, window);
  return hr;
}

HRESULT DSMovie9::OpenEVR(const char* /*path*/, win32::HWND /*window*/) {
  // No enhanced video renderer exists here; as on a system without one, the
  // texture renderer of OpenVMR9 takes over and nothing is logged.
  return dshow::REGDB_E_CLASSNOTREG;
}

HRESULT DSMovie9::OpenVMR9(const char* path, win32::HWND window) {
  Stop();
  Path = path ? path : "";
  Graph = std::make_shared<dshow::FilterGraph>();
  HRESULT hr = RenderFile(path);
  if (SUCCEEDED(hr)) hr = Graph->GetNativeVideoSize(&VideoWidth, &VideoHeight);
  if (SUCCEEDED(hr)) {
    int w = 0, h = 0;
    if (!window || !win32::GetClientSize(window, &w, &h)) {
      w = D3dapp ? int(D3dapp->PresentParameters.BackBufferWidth) : 0;
      h = D3dapp ? int(D3dapp->PresentParameters.BackBufferHeight) : 0;
    }
    Rects = FitVideoRect(int32_t(VideoWidth), int32_t(VideoHeight), RECT{0, 0, w, h});
    hr = AttachControls(window);
  }
  if (FAILED(hr)) {
    std::string name = Path;
    Stop();
    Path = name;
    Fail("DSMovie9::OpenVMR9", hr);
  }
  return hr;
}

HRESULT DSMovie9::RenderFile(const char* path) {
  if (!Graph) return E_POINTER;
  HRESULT hr = Graph->AddSourceFilter(path);
  if (SUCCEEDED(hr)) hr = Graph->RenderVideo();
  if (SUCCEEDED(hr)) {
    // A movie without sound, or a program without a sound device, plays silent.
    HRESULT audio = Graph->RenderAudio(Dsound ? Dsound->Device : nullptr);
    if (FAILED(audio)) hr = audio;
  }
  return hr;
}

HRESULT DSMovie9::AttachControls(win32::HWND window) {
  if (!Graph) return E_POINTER;
  HRESULT hr = Graph->SetNotifyWindow(window, kMovieEventMessage, 0);
  if (FAILED(hr)) return hr;
  g_moviePlayers[window] = weak_from_this();
  Window = window;
  return S_OK;
}

HRESULT DSMovie9::Play() {
  if (!Graph) {
    Playing = 1;
    return 1;
  }
  HRESULT hr = Graph->Run();
  if (FAILED(hr)) return Fail("DSMovie9::Play", hr);
  Playing = 1;
  return hr;
}

HRESULT DSMovie9::Stop() {
  if (Graph) {
    HRESULT hr = Graph->Stop();
    if (FAILED(hr)) Fail("DSMovie9::Stop", hr);
  }
  Playing = 0;
  if (Graph) Graph->SetNotifyWindow(nullptr, 0, 0);
  Graph.reset();
  texture_.reset();
  haveFrame_ = false;
  auto it = g_moviePlayers.find(Window);
  if (it != g_moviePlayers.end() && (it->second.expired() || it->second.lock().get() == this))
    g_moviePlayers.erase(it);
  Window = nullptr;
  return 0;
}

HRESULT DSMovie9::Repaint(win32::HWND window) {
  if (window != Window || !Graph) return Fail("DSMovie9::Repaint", E_FAIL);
  // The frame step draws the picture in every movie frame.
  return S_OK;
}

HRESULT DSMovie9::HandleEvents() {
  // The callback may close the movie and drop the global player: keep this
  // object alive and stop as soon as the graph is gone.
  std::shared_ptr<DSMovie9> keep = weak_from_this().lock();
  HRESULT hr = S_OK;
  while (Graph) {
    long code = 0;
    intptr_t param1 = 0, param2 = 0;
    hr = Graph->GetEvent(&code, &param1, &param2, 0);
    if (FAILED(hr)) break;
    Graph->FreeEventParams(code, param1, param2);
    if (IsEndEvent(code)) {
      // An end of any kind stops the movie before the callback hears of it.
      if (code == dshow::EC_ERRORABORT) Fail("DSMovie9::HandleEvents", HRESULT(param1));
      HRESULT stopped = Graph->Stop();
      if (FAILED(stopped)) Fail("DSMovie9::Stop", stopped);
      Playing = 0;
    }
    if (Callback && Callback(code) == 0) break;
  }
  return hr;
}

bool DSMovie9::UploadFrame() {
  if (!Graph || !D3dapp || !D3dapp->Device || VideoWidth <= 0 || VideoHeight <= 0) return false;
  if (!texture_) {
    std::shared_ptr<IDirect3DTexture9> made;
    HRESULT hr = D3dapp->Device->CreateTexture(uint32_t(VideoWidth), uint32_t(VideoHeight), 1, 0,
                                               D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &made, nullptr);
    if (FAILED(hr)) {
      Fail("DSMovie9::UploadFrame", hr);
      // A movie that cannot be shown ends as a damaged one does: stopped, and its end heard, so nothing
      // waits on a black screen for a movie that never plays.
      std::shared_ptr<DSMovie9> keep = weak_from_this().lock();
      Graph->Stop();
      Playing = 0;
      if (Callback) Callback(dshow::EC_ERRORABORT);
      return false;
    }
    texture_ = made;
  }
  // Locked only for a new picture: every unlock sends the whole texture again.
  if (!Graph->FrameReady()) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(texture_->LockRect(0, &locked, nullptr, 0))) return false;
  bool taken = Graph->TakeFrameInto(locked.pBits, locked.Pitch, nullptr);
  texture_->UnlockRect(0);
  haveFrame_ = haveFrame_ || taken;
  return taken;
}

void DSMovie9::Draw() {
  UploadFrame();
  if (!texture_ || !haveFrame_) return;
  IDirect3DDevice9* device = D3dapp->Device.get();
  const RECT backBuffer{0, 0, int32_t(D3dapp->PresentParameters.BackBufferWidth),
                        int32_t(D3dapp->PresentParameters.BackBufferHeight)};
  Rects = FitVideoRect(int32_t(VideoWidth), int32_t(VideoHeight), backBuffer);

  SavedState saved[] = {{D3DRS_ZENABLE, 0},
                        {D3DRS_ALPHABLENDENABLE, 0},
                        {D3DRS_ALPHATESTENABLE, 0},
                        {D3DRS_LIGHTING, 0},
                        {D3DRS_CULLMODE, D3DCULL_NONE}};
  for (auto& s : saved) {
    uint32_t old = 0;
    device->GetRenderState(s.state, &old);
    device->SetRenderState(s.state, s.value);
    s.value = old;
  }
  uint32_t minFilter = 0, magFilter = 0;
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);

  // One pre-transformed quad over the destination, the whole texture on it.
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  const RECT& d = Rects.dest;
  const float l = float(d.left) - 0.5f, t = float(d.top) - 0.5f, r = float(d.right) - 0.5f,
              b = float(d.bottom) - 0.5f, z = D3D_ScreenDepth;
  const Vertex quad[4] = {{l, t, z, 1, 0xFFFFFFFF, 0, 0},
                          {r, t, z, 1, 0xFFFFFFFF, 1, 0},
                          {l, b, z, 1, 0xFFFFFFFF, 0, 1},
                          {r, b, z, 1, 0xFFFFFFFF, 1, 1}};
  device->SetTexture(0, texture_);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  device->SetTexture(0, nullptr);

  device->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
  for (auto it = std::rbegin(saved); it != std::rend(saved); ++it)
    device->SetRenderState(it->state, it->value);
}

HRESULT DSMovie9::SetVolume(int32_t volume) {
  if (!g_moviePlayer || !g_moviePlayer->Graph) return 0;
  HRESULT hr = g_moviePlayer->Graph->put_Volume(volume);
  if (FAILED(hr)) g_moviePlayer->Fail("DSMovie9::SetVolume", hr);
  return hr;
}

std::shared_ptr<DSMovie9> GetMoviePlayer() { return g_moviePlayer; }

std::shared_ptr<DSMovie9> FindMoviePlayer(win32::HWND window) {
  auto it = g_moviePlayers.find(window);
  return it == g_moviePlayers.end() ? nullptr : it->second.lock();
}

HRESULT OpenMovie(const char* path) {
  CloseMovie();
  g_moviePlayer = std::make_shared<DSMovie9>();
  // The switch to the desktop-sized mode that the system's renderers needed
  // is not needed for a texture: the movie plays in the mode as it is.
  return g_moviePlayer->Open(path, g_movieWindow);
}

bool IsMoviePlaying() { return g_moviePlayer && g_moviePlayer->Playing; }

void CloseMovie() {
  if (!g_moviePlayer) return;
  std::shared_ptr<DSMovie9> player = std::move(g_moviePlayer);
  g_moviePlayer.reset();
  player->Stop();
}

void SetMovieWindow(win32::HWND window) { g_movieWindow = window; }
