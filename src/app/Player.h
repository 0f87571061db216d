#pragma once
#include "app/PlayerOptions.h"

namespace App
{

// Opens the display, the scene and the scripts the options name and runs frames until the
// window closes or the asked-for seconds or frames are done. Returns the process exit code.
int RunPlayer(const PlayerOptions& options);

} // namespace App
