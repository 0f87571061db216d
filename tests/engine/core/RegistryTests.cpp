// The component registry: fields and operations by name, as scene files and cues use them.
#include "engine/core/Registry.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

using namespace Engine::Core;

namespace
{
// The values count up from 0, so Auto is 2; the registry treats the field as an integer and
// reports that number as its default.
enum class Mode
{
    Off,
    On,
    Auto,
};

// Empty on purpose: it only provides a distinct component type for a handle field to accept or
// refuse.
class Target : public Component
{
};

class Widget : public Component
{
public:
    // Ties the names used for lookup to members and methods. The kind of a field follows from the
    // member's type: an enum counts as Int, an asset reference as Asset, a handle as Component and
    // a vector as List.
    static void Describe(TypeSchema<Widget>& s)
    {
        s.Field("_speed", &Widget::_speed)
            .Field("_count", &Widget::_count)
            .Field("_label", &Widget::_label)
            .Field("_mode", &Widget::_mode)
            .Field("_clip", &Widget::_clip)
            .Field("_target", &Widget::_target)
            .Field("_weights", &Widget::_weights)
            .Operation("Reset", &Widget::Reset)
            .Operation("SetSpeed", &Widget::SetSpeed)
            .Operation("Say", &Widget::Say);
    }
    void Reset() { ++Resets; }
    void SetSpeed(float speed) { _speed = speed; }
    void Say(const std::string& text) { _label = text; }

    int Resets = 0;
    // These initial values double as the defaults that the registry reports, so changing one means
    // changing the expectations below.
    float _speed = 2.5f;
    int _count = 3;
    std::string _label = "hello";
    Mode _mode = Mode::Auto;
    AssetRef _clip;
    Handle<Target> _target;
    std::vector<float> _weights;
};

// Registers both types on first use and returns the same entry afterwards. Tests that look up
// Widget call it first, so each of them also works when run alone or in another order.
const TypeInfo& Registered()
{
    static const TypeInfo& info = []() -> const TypeInfo&
    {
        ComponentRegistry::Instance().Register<Target>("Target");
        return ComponentRegistry::Instance().Register<Widget>("Widget");
    }();
    return info;
}

TEST(Registry, RecordsFieldsWithTheirDefaultsAndKinds)
{
    const TypeInfo& info = Registered();
    EXPECT_EQ(info.Name, "Widget");
    struct Expect
    {
        const char* Name;
        ValueKind Kind;
    };
    for (auto [name, kind] : {Expect{"_speed", ValueKind::Float}, Expect{"_count", ValueKind::Int},
                              Expect{"_label", ValueKind::String}, Expect{"_mode", ValueKind::Int},
                              Expect{"_clip", ValueKind::Asset}, Expect{"_target", ValueKind::Component},
                              Expect{"_weights", ValueKind::List}})
    {
        const FieldInfo* f = info.FindField(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->Kind, kind) << name;
    }
    EXPECT_FLOAT_EQ(info.FindField("_speed")->Default.AsFloat(), 2.5f);
    EXPECT_EQ(info.FindField("_label")->Default.AsString(), "hello");
    EXPECT_EQ(info.FindField("_mode")->Default.AsInt(), 2);
    // The kind List says nothing about what the list holds, so the element kind is recorded
    // separately.
    EXPECT_EQ(info.FindField("_weights")->ElementKind, ValueKind::Float);
    EXPECT_EQ(info.FindField("nope"), nullptr);
}

TEST(Registry, CreatesByNameAndSetsFields)
{
    const TypeInfo& info = Registered();
    World world;
    auto& go = world.CreateScene("S").CreateObject("o");
    auto& target = go.AddComponent<Target>();
    // Find yields a pointer that is used unchecked here, which relies on Widget having been
    // registered above.
    Component& created = ComponentRegistry::Instance().Find("Widget")->Create(go);
    auto& w = dynamic_cast<Widget&>(created);
    info.FindField("_speed")->Set(w, Value(4)); // an integer where a number is wanted
    info.FindField("_clip")->Set(w, Value(AssetRef{"video/intro"}));
    // The value holds a handle to a plain component; setting the field narrows it to Target, which
    // works because the object really is one.
    info.FindField("_target")->Set(w, Value(target.SelfHandle()));
    // Elements follow the same rule as single values: the integer 2 becomes 2.0.
    info.FindField("_weights")->Set(w, Value(ValueList{Value(1.0f), Value(2)}));
    EXPECT_FLOAT_EQ(w._speed, 4.0f);
    EXPECT_EQ(w._clip.Reference, "video/intro");
    EXPECT_EQ(w._target.Get(), &target);
    EXPECT_EQ(w._weights, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(w.TypeName(), "Widget");
}

TEST(Registry, WrongValuesRaiseInvalidCast)
{
    const TypeInfo& info = Registered();
    World world;
    auto& go = world.CreateScene("S").CreateObject("o");
    auto& w = go.AddComponent<Widget>();
    // A component, but of another type than the field wants, so its handle has to be refused by
    // what it points to.
    auto& notATarget = go.AddComponent<Widget>();
    struct Case
    {
        const char* Field;
        Value Wrong;
    };
    // Conversion goes one way: an integer fits a float field, but 1.5 does not fit an integer one.
    // A number is not turned into text either, nor a single number into a list of one.
    const std::vector<Case> cases = {{"_speed", Value("fast")},
                                     {"_count", Value(1.5f)},
                                     {"_label", Value(3)},
                                     {"_target", Value(notATarget.SelfHandle())},
                                     {"_weights", Value(2.0f)}};
    for (const Case& c : cases)
        EXPECT_THROW(info.FindField(c.Field)->Set(w, c.Wrong), InvalidCastException) << c.Field;
}

TEST(Registry, OperationsByNameCheckTheirArgument)
{
    Registered();
    World world(ClockMode::FixedStep, 0.1f);
    auto& w = world.CreateScene("S").CreateObject("o").AddComponent<Widget>();
    w.CallOperation("Reset");
    w.CallOperation("SetSpeed", Value(7.0f));
    w.CallOperation("Say", Value("ahoj, svet"));
    EXPECT_EQ(w.Resets, 1);
    EXPECT_FLOAT_EQ(w._speed, 7.0f);
    EXPECT_EQ(w._label, "ahoj, svet");
    // An unknown name, an argument too many and a missing one raise ArgumentException; an argument
    // that is there but of the wrong type raises InvalidCastException.
    EXPECT_THROW(w.CallOperation("Nope"), ArgumentException);
    EXPECT_THROW(w.CallOperation("Reset", Value(1)), ArgumentException);
    EXPECT_THROW(w.CallOperation("SetSpeed"), ArgumentException);
    EXPECT_THROW(w.CallOperation("SetSpeed", Value("x")), InvalidCastException);

    // A delayed call by name reaches the same operation.
    w.Invoke("Reset", 0.2f);
    // Stepping 0.3 s passes the 0.2 s delay with a step to spare, so rounding in the summed time
    // cannot decide the result. Resets goes from 1 to 2.
    world.StepSeconds(0.3);
    EXPECT_EQ(w.Resets, 2);
}

TEST(Registry, RefusesOneNameForTwoTypes)
{
    Registered();
    EXPECT_THROW(ComponentRegistry::Instance().Register<Target>("Widget"), ArgumentException);
    // Registering the same type again under its name is allowed, so a test can register what it
    // needs without asking whether that was done before.
    EXPECT_NO_THROW(ComponentRegistry::Instance().Register<Widget>("Widget"));
}
} // namespace

namespace
{
class Placed : public Component
{
public:
    static void Describe(TypeSchema<Placed>& s)
    {
        // The registered names are free to differ from the members': "color" leads to Tint.
        s.Field("size", &Placed::Size).Field("color", &Placed::Tint);
    }
    glm::vec3 Size{1.0f};
    Color Tint = Color::White();
};

TEST(Registry, VectorsAndColoursAreListsOfNumbers)
{
    const TypeInfo& info = ComponentRegistry::Instance().Register<Placed>("Placed");
    World world;
    auto& p = world.CreateScene("S").CreateObject("o").AddComponent<Placed>();
    info.FindField("size")->Set(p, Value(ValueList{Value(1), Value(2.5f), Value(3)}));
    // Three numbers fill red, green and blue, and the fourth part falls back to 1.
    info.FindField("color")->Set(p, Value(ValueList{Value(1), Value(0.5f), Value(0)}));
    EXPECT_EQ(p.Size, glm::vec3(1, 2.5f, 3));
    EXPECT_EQ(p.Tint, (Color{1, 0.5f, 0, 1})) << "alpha 1 when left out";
    // A list of the wrong length is an ArgumentException, while a value that is no list at all is
    // an InvalidCastException.
    EXPECT_THROW(info.FindField("size")->Set(p, Value(ValueList{Value(1)})), ArgumentException);
    EXPECT_THROW(info.FindField("color")->Set(p, Value(2.0f)), InvalidCastException);
    EXPECT_EQ(info.FindField("size")->Default.AsList().size(), 3u);
}
} // namespace

namespace
{
struct RaySettings
{
    float MaxDistance = 10.0f;
    int LayerMask = -1;
};

class WithRecord : public Component
{
public:
    static void Describe(TypeSchema<WithRecord>& s)
    {
        // Takes two member pointers, first the record within the component, then the member within
        // the record. The dot is part of the registered name, and lookups must give the whole
        // name.
        s.Field("_ray.MaxDistance", &WithRecord::_ray, &RaySettings::MaxDistance)
            .Field("_ray.LayerMask", &WithRecord::_ray, &RaySettings::LayerMask);
    }
    RaySettings _ray;
};

TEST(Registry, MembersOfSettingsRecordsAreFieldsWithDottedNames)
{
    const TypeInfo& info = ComponentRegistry::Instance().Register<WithRecord>("WithRecord");
    EXPECT_FLOAT_EQ(info.FindField("_ray.MaxDistance")->Default.AsFloat(), 10.0f);
    World world;
    auto& c = world.CreateScene("S").CreateObject("o").AddComponent<WithRecord>();
    info.FindField("_ray.MaxDistance")->Set(c, Value(25));
    info.FindField("_ray.LayerMask")->Set(c, Value(4));
    EXPECT_FLOAT_EQ(c._ray.MaxDistance, 25.0f);
    EXPECT_EQ(c._ray.LayerMask, 4);
    // Reading goes through the same pair of pointers as writing, so the 4 set above comes back.
    EXPECT_EQ(info.FindField("_ray.LayerMask")->Get(c).AsInt(), 4);
}
} // namespace
