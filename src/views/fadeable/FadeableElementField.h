#pragma once
// Authoring a list of fadeable elements: each entry is a reference to the graphic. The
// graphic's authored alpha may not be set yet when the field is filled, so an authored entry
// carries AuthoredAlphaPending and its owner records the alpha when it wakes
// (ResolveAuthoredAlphas), before it fades anything.
#include "engine/core/Registry.h"
#include "views/fadeable/FadeableElement.h"

#include <vector>

namespace Views
{

inline constexpr float AuthoredAlphaPending = -1.0f;

// Gives every entry still waiting for its alpha the alpha its graphic has now.
inline void ResolveAuthoredAlphas(std::vector<FadeableElement>& elements)
{
    for (FadeableElement& element : elements)
        if (element.DefaultAlphaValue < 0.0f)
            if (Engine::Ui::Graphic* graphic = element.GraphicElement.Get())
                element.DefaultAlphaValue = graphic->Alpha();
}

} // namespace Views

namespace Engine::Core
{

template <> struct FieldTraits<Views::FadeableElement>
{
    static constexpr ValueKind Kind = ValueKind::Component;
    static Views::FadeableElement From(const Value& v)
    {
        Handle<Engine::Ui::Graphic> graphic = FieldTraits<Handle<Engine::Ui::Graphic>>::From(v);
        if (!graphic)
            throw ArgumentException("A fadeable element needs a graphic (an image or a text).");
        return Views::FadeableElement(*graphic.Get(), Views::AuthoredAlphaPending);
    }
    static Value To(const Views::FadeableElement& m)
    {
        return FieldTraits<Handle<Engine::Ui::Graphic>>::To(m.GraphicElement);
    }
};

} // namespace Engine::Core
