#include "app/MovieServices.h"

namespace {

constexpr win32::WPARAM kVkReturn = 0x0D;
constexpr win32::WPARAM kVkEscape = 0x1B;
constexpr win32::WPARAM kVkSpace = 0x20;

}  // namespace

bool DSMovieFrame::Playing() { return IsMoviePlaying(); }

void DSMovieFrame::Draw() {
  if (auto player = GetMoviePlayer()) player->Draw();
}

void DSMovieFrame::Close() { CloseMovie(); }

void DSMovieFrame::HandleEvents() {
  if (auto player = GetMoviePlayer()) player->HandleEvents();
}

void DSMovieFrame::Repaint() {
  if (auto player = GetMoviePlayer()) player->Repaint(player->Window);
}

HRESULT HandleMovieMessage(win32::HWND window) {
  auto player = FindMoviePlayer(window);
  return player ? player->HandleEvents() : S_OK;
}

long OnMovieEvent(long code) {
  if (code == dshow::EC_COMPLETE || code == dshow::EC_USERABORT || code == dshow::EC_ERRORABORT) {
    CloseMovie();
    FrameServices& s = GetFrameServices();
    s.dialogBox->Pulse(s.disguise->Active());
  }
  return 0;
}

bool SkipMovieByKey(win32::WPARAM key) {
  if (!IsMoviePlaying() || (key != kVkReturn && key != kVkEscape && key != kVkSpace)) return false;
  CloseMovie();
  return true;
}

HRESULT StartMovie(const char* path, int32_t volume) {
  HRESULT hr = OpenMovie(path);
  auto player = GetMoviePlayer();
  if (FAILED(hr) || !player) return FAILED(hr) ? hr : E_FAIL;
  player->Callback = OnMovieEvent;
  hr = player->Play();
  if (FAILED(hr)) return hr;
  DSMovie9::SetVolume(volume);
  return hr;
}
