// Any bytes given to the scene loader end in a built scene or in located errors with nothing
// left in the world; never a crash. A few component types with every field kind stand in for
// the game's.
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/scene/SceneBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
class FuzzProbe : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<FuzzProbe>& s)
    {
        s.Field("_f", &FuzzProbe::_f)
            .Field("_i", &FuzzProbe::_i)
            .Field("_b", &FuzzProbe::_b)
            .Field("_s", &FuzzProbe::_s)
            .Field("_a", &FuzzProbe::_a)
            .Field("_c", &FuzzProbe::_c)
            .Field("_cs", &FuzzProbe::_cs)
            .Field("_fs", &FuzzProbe::_fs);
    }
    float _f = 0;
    int _i = 0;
    bool _b = false;
    std::string _s;
    Engine::Core::AssetRef _a;
    Engine::Core::Handle<FuzzProbe> _c;
    std::vector<Engine::Core::Handle<FuzzProbe>> _cs;
    std::vector<float> _fs;
};
class FuzzOther : public Engine::Core::Component
{
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine;
    static bool registered = []
    {
        Core::ComponentRegistry::Instance().Register<FuzzProbe>("Probe");
        Core::ComponentRegistry::Instance().Register<FuzzOther>("Other");
        return true;
    }();
    (void)registered;
    Scene::SceneParseResult parsed =
        Scene::ParseSceneDocument(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    if (!parsed.Ok())
    {
        if (parsed.Errors.empty())
            std::abort();
        return 0;
    }
    Core::World world;
    Core::Scene& scene = world.CreateScene("fuzz");
    Scene::BuildResult built = Scene::BuildDocument(*parsed.Value, scene);
    world.Step();
    if (!built.Ok() && !scene.Objects().empty())
        std::abort(); // a failed build left objects behind
    return 0;
}
