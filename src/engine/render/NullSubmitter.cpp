/*
 * Supplies a submitter that accepts frames and draws nothing: Submit returns 0, ReadPixels gives a
 * default-constructed image, and Textures returns null, so callers must check that pointer before
 * use.
 */
#include "engine/render/RenderSubmitter.h"

namespace Engine::Render
{

namespace
{
class NullSubmitter final : public IRenderSubmitter
{
public:
    int Submit(const FrameDrawList&) override { return 0; }
    void Present(unsigned, int, int) override {}
    Image ReadPixels() override { return {}; }
    bool DrawsPictures() const override { return false; }
    TextureCache* Textures() override { return nullptr; }
};
} // namespace

std::unique_ptr<IRenderSubmitter> MakeNullSubmitter()
{
    return std::make_unique<NullSubmitter>();
}

} // namespace Engine::Render
