/*
 * Starts SDL's events and timer without video, checks the platform's name and prints the linked
 * version.
 */
#include <SDL.h>

#include "check.hpp"

int main(int, char**) {
  SDL_version version;
  SDL_GetVersion(&version);
  CHECK(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0);
  CHECK(SDL_strcmp(SDL_GetPlatform(), "Windows") == 0);
  SDL_Quit();
  std::printf("SDL %d.%d.%d on %s\n", version.major, version.minor, version.patch,
              SDL_GetPlatform());
  return 0;
}
