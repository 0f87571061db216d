/*
 * Builds a scene with a camera and one world-space panel that shows a title above a detail text.
 * The panel is a scaled canvas, and its background and both texts are children of it, so they are
 * laid out in canvas units. Scenes already open are left alone, so a caller that wants only the
 * message unloads them first, as the player does.
 */
#include "app/MessageScene.h"

#include "engine/core/Log.h"
#include "engine/render/Components.h"
#include "engine/render/UiOverlay.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace App
{

using namespace Engine;

Core::Scene& BuildMessageScene(Core::World& world, Render::Renderer& renderer, const std::string& title,
                               const std::string& detail)
{
    if (!world.FindService<Render::UiOverlaySource>())
        Render::InstallUiDrawing(world, renderer);

    Core::Scene& scene = world.CreateScene("MessageScene");
    scene.CreateObject("Player").AddComponent<Render::Camera>();

    // 1040 x 520 canvas units of 1.8 mm, 1.2 m ahead: most of the view on a phone and in a headset.
    auto& panel = scene.CreateObject("Panel");
    panel.Transform().SetLocalPosition({0.0f, 0.0f, 1.2f});
    // The scale turns canvas units into metres: 1040 x 0.0018 is about 1.87 m wide and 520 x
    // 0.0018 about 0.94 m high.
    panel.Transform().SetLocalScale(glm::vec3(0.0018f));
    panel.AddComponent<Ui::RectTransform>().SetSizeDelta({1040, 520});
    panel.AddComponent<Ui::Canvas>();
    auto element = [&scene, &panel](const char* name, glm::vec2 centre, glm::vec2 size) -> Core::GameObject&
    {
        auto& go = scene.CreateObject(name, &panel);
        auto& rect = go.AddComponent<Ui::RectTransform>();
        rect.SetSizeDelta(size);
        rect.SetAnchoredPosition(centre);
        return go;
    };
    element("Background", {0, 0}, {1040, 520})
        .AddComponent<Ui::Image>()
        .SetColor({0.12f, 0.05f, 0.05f, 0.9f});
    auto text = [](Core::GameObject& go, const std::string& s, float size)
    {
        auto& t = go.AddComponent<Ui::Text>();
        t.SetText(s);
        t.SetFontSize(size);
        t.SetAlignment(Ui::HorizontalAlignment::Center, Ui::VerticalAlignment::Middle);
        t.SetColor(Core::Color::White());
    };
    // Around their centres the title covers y 60 to 180 and the detail y -210 to 50, which leaves
    // 10 units between them; a taller box for either needs the other moved.
    text(element("Title", {0, 120}, {980, 120}), title, 64);
    text(element("Detail", {0, -80}, {980, 260}), detail, 44);
    Core::Log::Info("Message shown: " + title + ": " + detail);
    return scene;
}

} // namespace App
