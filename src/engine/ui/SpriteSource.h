#pragma once
// Where an image whose scene names its sprite by reference finds the picture when it awakes:
// the content system installs one as a world service over the sprites it has loaded.
#include "engine/core/Material.h"
#include "engine/core/Value.h"

#include <memory>

namespace Engine::Ui
{

class ISpriteSource
{
public:
    virtual ~ISpriteSource() = default;
    // Null for a reference the source does not hold (the source reports why).
    virtual std::shared_ptr<Core::Texture> FindSprite(const Core::AssetRef& reference) = 0;
};

} // namespace Engine::Ui
