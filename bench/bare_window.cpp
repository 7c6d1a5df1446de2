// The floor velmo's start-up is measured against: an SDL window with the same
// OpenGL 3.3 core context the device makes, one cleared frame shown, then out; it prints the
// minor page faults it took. With "--wait" it stays instead, blocked in SDL's own wait until it is ended
// (what a waiting program costs at the least); "--wait --pads" starts SDL's pads first, as velmo does.

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool wait = argc > 1 && std::strcmp(argv[1], "--wait") == 0;
  const bool pads = wait && argc > 2 && std::strcmp(argv[2], "--pads") == 0;
  if (SDL_Init(SDL_INIT_VIDEO | (pads ? SDL_INIT_GAMECONTROLLER : 0)) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bare_window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 598,
                                        SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  glFinish();
  if (wait) {
    std::printf("waiting\n");
    std::fflush(stdout);
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
    }
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  // The pages it touched first, which the bench sets beside velmo's: on a machine where a first touch is
  // dear, start-up follows the memory a program touches.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_minflt);
  return 0;
}
