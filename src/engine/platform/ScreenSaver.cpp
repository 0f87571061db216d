#include "engine/platform/ScreenSaver.h"

#include <SDL2/SDL.h>

namespace Engine::Platform
{

void SdlScreenSaver::SetAllowed(bool allowed)
{
    // Without SDL video (the null renderer headless) both calls do nothing.
    if (allowed)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace Engine::Platform
