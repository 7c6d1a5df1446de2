/*
 * Forwards the frame step's movie calls to the player open at that moment; StartMovie opens one,
 * and OnMovieEvent closes it when the graph reports an end.
 */
#include "app/MovieServices.h"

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

HRESULT StartMovie(const char* path, int32_t volume) {
  HRESULT hr = OpenMovie(path);
  auto player = GetMoviePlayer();
  // An open that succeeds without leaving a player counts as E_FAIL.
  if (FAILED(hr) || !player) return FAILED(hr) ? hr : E_FAIL;
  // Set before Play, so that events handed over from the start on reach it.
  player->Callback = OnMovieEvent;
  hr = player->Play();
  if (FAILED(hr)) return hr;
  DSMovie9::SetVolume(volume);
  return hr;
}
