#pragma once
// A textured (or plain coloured) rectangle, optionally filled part way: the fill amount
// (0..1) shows a growing part of the rect horizontally, vertically or as a radial sweep.
//
// The sprite comes from content as a reference ("sprite": asset id) that the asset layer
// resolves to a texture with SetSprite. spriteRect picks a sub-rect of the texture in
// pixels (x, y from the top-left, width, height); zero width or height means the whole
// texture. Without a texture the image is a plain rectangle of its colour.
//
// Fill origins: horizontal 0 left, 1 right; vertical 0 bottom, 1 top; radial 0 bottom,
// 1 right, 2 top, 3 left. A clockwise radial fill sweeps clockwise from its origin.
#include "engine/core/Material.h"
#include "engine/core/Value.h"
#include "engine/ui/Graphic.h"

#include <glm/glm.hpp>

#include <memory>
#include <vector>

namespace Engine::Ui
{

enum class FillMethod
{
    None = 0,
    Horizontal = 1,
    Vertical = 2,
    Radial360 = 3,
};

// One vertex of the triangles a graphic is drawn with: a point of the rect's local plane
// (canvas units, pivot at the origin) and its texture coordinate (0,0 top-left of the
// sprite's texture, 1,1 bottom-right).
struct UiVertex
{
    glm::vec2 Position{0.0f};
    glm::vec2 Uv{0.0f};
};

class Image : public Graphic
{
public:
    static void Describe(Core::TypeSchema<Image>& s)
    {
        DescribeGraphic(s);
        s.Field("sprite", &Image::_spriteReference)
            .Field("spriteRect", &Image::_spriteRect)
            .Field("fillMethod", &Image::_fillMethod)
            .Field("fillOrigin", &Image::_fillOrigin)
            .Field("fillAmount", &Image::_fillAmount)
            .Field("fillClockwise", &Image::_fillClockwise)
            .Field("preserveAspect", &Image::_preserveAspect);
    }

    // A sprite named by reference comes from the world's sprite source, if one is installed.
    void Awake() override;

    const std::shared_ptr<Core::Texture>& Sprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Core::Texture> texture) { _sprite = std::move(texture); }
    const Core::AssetRef& SpriteReference() const { return _spriteReference; }
    void SetSpriteReference(Core::AssetRef ref) { _spriteReference = std::move(ref); }
    glm::vec4 SpriteRect() const { return _spriteRect; }
    void SetSpriteRect(glm::vec4 pixels) { _spriteRect = pixels; }

    Ui::FillMethod FillMethod() const { return _fillMethod; }
    void SetFillMethod(Ui::FillMethod method) { _fillMethod = method; }
    int FillOrigin() const { return _fillOrigin; }
    void SetFillOrigin(int origin) { _fillOrigin = origin; }
    // Clamped to 0..1 when read; NaN reads as 0.
    float FillAmount() const;
    void SetFillAmount(float amount) { _fillAmount = amount; }
    bool FillClockwise() const { return _fillClockwise; }
    void SetFillClockwise(bool v) { _fillClockwise = v; }
    bool PreserveAspect() const { return _preserveAspect; }
    void SetPreserveAspect(bool v) { _preserveAspect = v; }

    // The texture coordinates of the sprite's sub-rect: (u0, v0, u1, v1).
    glm::vec4 UvRect() const;
    // The triangles to draw (three vertices each) for the rect, fill and aspect; empty when
    // nothing is filled.
    std::vector<UiVertex> BuildMesh() const;
    // Sets the rect's size to the sprite's sub-rect in canvas units.
    void SetNativeSize();

private:
    std::shared_ptr<Core::Texture> _sprite;
    Core::AssetRef _spriteReference;
    glm::vec4 _spriteRect{0.0f};
    Ui::FillMethod _fillMethod = Ui::FillMethod::None;
    int _fillOrigin = 0;
    float _fillAmount = 1.0f;
    bool _fillClockwise = true;
    bool _preserveAspect = false;
};

} // namespace Engine::Ui
