/*
 * Checks how scene JSON becomes live objects, first by parsing and building directly, then through
 * a scene manager that loads from files, an asset system and a catalog. A small component writes a
 * log line at each lifecycle call, so the captured log is the record from which the tests read
 * order. The tables of bad input pin down the JSON path and the message as well as the failure.
 * Loads finish in the background, so the manager tests keep stepping the world until an operation
 * is done. The component types must be registered by name before a scene that uses them is parsed.
 */
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/scene/SceneBuilder.h"
#include "engine/scene/SceneManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using namespace Engine;
using Core::LogLevel;
using Core::ScopedLogCapture;
using Core::World;

// Carries one field of each kind the scene format is tested with and reports its lifecycle through
// the log. The exact wording of those lines matters, because the tests compare whole strings.
class Probe : public Core::Component
{
public:
    static void Describe(Core::TypeSchema<Probe>& s)
    {
        // These strings are the keys a scene file uses under "fields". A key that is not listed is
        // an error and is not skipped: "_sped" in the bad input table is refused as an unknown
        // field of Probe.
        s.Field("_speed", &Probe::_speed)
            .Field("_count", &Probe::_count)
            .Field("_label", &Probe::_label)
            .Field("_on", &Probe::_on)
            .Field("_clip", &Probe::_clip)
            .Field("_target", &Probe::_target)
            .Field("_others", &Probe::_others)
            .Field("_weights", &Probe::_weights);
    }
    void Awake() override
    {
        // Following the target here shows that references are filled in before Awake. Root logs
        // "Awake Root sees Child" although Child wakes after it; were the references resolved
        // later, the line would stop at "Awake Root".
        Core::Log::Info("Awake " + Object().Name() +
                        (_target ? " sees " + _target->Object().Name() : std::string()));
    }
    void Start() override { Core::Log::Info("Start " + Object().Name()); }
    // Logged on every update, so the number of these lines depends on how many steps a test
    // happens to take. Tests that compare a whole log filter them out.
    void Update() override { Core::Log::Info("Update " + Object().Name()); }
    void OnDestroy() override { Core::Log::Info("OnDestroy " + Object().Name()); }

    float _speed = 1.0f;
    // A whole number in the 32-bit range: the table expects both 1.5 and 3000000000 to be refused,
    // the second being above 2147483647.
    int _count = 0;
    std::string _label;
    bool _on = false;
    // Kept as the reference text. Whether the asset exists is checked when a catalog is passed to
    // the parser; without one, "chapter1/intro" is accepted as it stands.
    Core::AssetRef _clip;
    // Written in a scene as an object with either an "id" or an "object" path, not both. A
    // "component" name may go with the path to say which component is meant.
    Core::Handle<Probe> _target;
    // A null in the JSON list keeps its place as a handle that does not exist, so the later
    // elements keep their index.
    std::vector<Core::Handle<Probe>> _others;
    std::vector<float> _weights;
};

// A second registered type with no fields. It lets the tests name a component that is valid but is
// not a Probe, as a wrong reference target or as the second holder of a duplicate id.
class Other : public Core::Component
{
};

// Registers the types from its constructor, so that the global below does it while the program
// starts, before any test body runs. Without it each "Probe" in the scene texts would be an
// unknown component type.
struct Registered
{
    Registered()
    {
        Core::ComponentRegistry::Instance().Register<Probe>("Probe");
        Core::ComponentRegistry::Instance().Register<Other>("Other");
    }
};
const Registered registered;

// References run in both directions here: Root points down to Child by path, before Child has
// appeared in the text, and Child points back up by id. Child also has an Other ahead of its
// Probe, Hidden is an inactive object, and Second is an active object with a disabled component,
// which are two different cases for Awake.
const char* GoodScene = R"({
  "name": "Main",
  "objects": [
    {"name": "Root", "tag": "Player", "layer": 3,
     "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
     "components": [{"type": "Probe", "id": "root", "fields": {
        "_speed": 2.5, "_count": 7, "_label": "ahoj", "_on": true, "_clip": "chapter1/intro",
        "_target": {"object": "Root/Child", "component": "Probe"},
        "_others": [{"id": "child"}, null, {"object": "Root"}],
        "_weights": [1, 0.5]}}],
     "children": [
       {"name": "Child", "components": [{"type": "Other"}, {"type": "Probe", "id": "child", "fields": {"_target": {"id": "root"}}}]},
       {"name": "Hidden", "active": false, "components": [{"type": "Probe"}]}
     ]},
    {"name": "Second", "components": [{"type": "Probe", "enabled": false}]}
  ]
})";

// For texts that are meant to be valid. The check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value; after a failure the caller goes on with an empty document.
Scene::SceneDocument Parse(const std::string& text)
{
    Scene::SceneParseResult r = Scene::ParseSceneDocument(text, "test.scene.json");
    EXPECT_TRUE(r.Ok()) << Assets::FormatErrors(r.Errors);
    return r.Value ? *r.Value : Scene::SceneDocument{};
}

TEST(SceneBuild, ObjectsFieldsAndReferencesAreBuiltBeforeAwakeInFileOrder)
{
    World world;
    Core::Scene& scene = world.CreateScene("Main");
    ScopedLogCapture log;
    Scene::BuildResult built = Scene::BuildDocument(Parse(GoodScene), scene);
    ASSERT_TRUE(built.Ok()) << Assets::FormatErrors(built.Errors);
    // Roots holds the top-level objects, Root and Second. Child and Hidden are reached through
    // their parent.
    ASSERT_EQ(built.Roots.size(), 2u);

    Core::GameObject* root = scene.Find("Root");
    Core::GameObject* child = scene.Find("Root/Child");
    ASSERT_TRUE(root && child);
    EXPECT_EQ(root->Tag(), "Player");
    EXPECT_EQ(root->Layer(), 3);
    EXPECT_EQ(root->Transform().LocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_NEAR(root->Transform().LocalEulerAngles().y, 90.0f, 1e-3);
    EXPECT_EQ(root->Transform().LocalScale(), glm::vec3(2, 2, 2));
    // Find also returns inactive objects, otherwise this line could not look at Hidden.
    EXPECT_FALSE(scene.Find("Root/Hidden")->ActiveSelf());
    EXPECT_FALSE(scene.Find("Second")->GetComponent<Probe>()->Enabled());

    Probe* rootProbe = root->GetComponent<Probe>();
    Probe* childProbe = child->GetComponent<Probe>();
    EXPECT_FLOAT_EQ(rootProbe->_speed, 2.5f);
    EXPECT_EQ(rootProbe->_count, 7);
    EXPECT_EQ(rootProbe->_label, "ahoj");
    EXPECT_TRUE(rootProbe->_on);
    EXPECT_EQ(rootProbe->_clip.Reference, "chapter1/intro");
    EXPECT_EQ(rootProbe->_target.Get(), childProbe);
    ASSERT_EQ(rootProbe->_others.size(), 3u);
    EXPECT_EQ(rootProbe->_others[0].Get(), childProbe);
    EXPECT_FALSE(rootProbe->_others[1].Exists());
    // This reference gives an object and no component name. The type of the field, a handle to a
    // Probe, decides which component on Root is taken.
    EXPECT_EQ(rootProbe->_others[2].Get(), rootProbe);
    EXPECT_EQ(rootProbe->_weights, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(childProbe->_target.Get(), rootProbe) << "a reference may point back up the file";

    // Awake in file order, each seeing its references; the inactive object's component waits.
    EXPECT_EQ(log.Lines(LogLevel::Info),
              (std::vector<std::string>{"Awake Root sees Child", "Awake Child sees Root", "Awake Second"}));
    // Awake has already run inside the build; Start waits for the first step. The capture is not
    // cleared in between, so the three Awake lines stay at indexes 0 to 2 and the Start lines
    // follow at 3 and 4. That also shows both Starts come ahead of any Update.
    world.Step();
    std::vector<std::string> lines = log.Lines(LogLevel::Info);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 5),
              (std::vector<std::string>{"Start Root", "Start Child"}));
}

// Each row is a text with a fault, the JSON path where it must be reported and a piece of the
// message. An empty path means the fault belongs to the document as a whole, such as text that is
// not JSON.
TEST(SceneParse, BadInputTable)
{
    struct Case
    {
        std::string Name;
        std::string Text;
        std::string Path;
        std::string Message;
    };
    // Wraps the given fields in one Probe on one object named A, so a fault in them is reported
    // under /objects/0/components/0/fields. The path "A" in a reference therefore means the object
    // that holds the Probe itself.
    auto probe = [](const std::string& fields) {
        return R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": )" + fields + "}]}]}";
    };
    // The numeric rows fail at different stages. 1e400 does not fit a double, so the text itself
    // is invalid JSON and has no path; 1e300 fits a double but not a float, so it is reported at
    // its element. 18446744073709551615 is the largest unsigned 64-bit value: cast to a signed
    // type it would become -1, which is within the 32-bit range, so the range has to be checked
    // before the value is converted.
    const std::vector<Case> cases = {
        {"not JSON", "{\"objects\": [", "", "invalid JSON"},
        {"not an object", "[]", "", "expected an object"},
        {"no objects", "{}", "", "missing \"objects\""},
        {"unknown top key", R"({"objects": [], "lights": 1})", "/lights", "unknown key"},
        {"object without name", R"({"objects": [{"tag": "x"}]})", "/objects/0", "missing \"name\""},
        {"name with slash", R"({"objects": [{"name": "a/b"}]})", "/objects/0/name", "no '/'"},
        {"unknown object key", R"({"objects": [{"name": "A", "colour": 1}]})", "/objects/0/colour",
         "unknown key"},
        {"active not bool", R"({"objects": [{"name": "A", "active": 1}]})", "/objects/0/active",
         "expected a bool"},
        {"layer out of range", R"({"objects": [{"name": "A", "layer": 40}]})", "/objects/0/layer", "0 to 31"},
        {"short vector", R"({"objects": [{"name": "A", "transform": {"position": [1, 2]}}]})",
         "/objects/0/transform/position", "3 numbers"},
        {"huge vector", R"({"objects": [{"name": "A", "transform": {"scale": [1, 1e300, 1]}}]})",
         "/objects/0/transform/scale/1", "finite"},
        {"unknown transform key", R"({"objects": [{"name": "A", "transform": {"skew": [1, 2, 3]}}]})",
         "/objects/0/transform/skew", "unknown key"},
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "/objects/0/components/0/type", "unknown component type \"Nope\""},
        {"type missing", R"({"objects": [{"name": "A", "components": [{}]}]})",
         "/objects/0/components/0/type", "missing \"type\""},
        {"unknown component key",
         R"({"objects": [{"name": "A", "components": [{"type": "Probe", "size": 1}]}]})",
         "/objects/0/components/0/size", "unknown key"},
        {"unknown field", probe(R"({"_sped": 1})"), "/objects/0/components/0/fields/_sped",
         "unknown field \"_sped\" of Probe"},
        {"text for a number", probe(R"({"_speed": "fast"})"), "/objects/0/components/0/fields/_speed",
         "wrong field type: expected a number, got string"},
        {"fraction for an integer", probe(R"({"_count": 1.5})"), "/objects/0/components/0/fields/_count",
         "expected an integer"},
        {"integer too big", probe(R"({"_count": 3000000000})"), "/objects/0/components/0/fields/_count",
         "32-bit range"},
        {"number for a bool", probe(R"({"_on": 1})"), "/objects/0/components/0/fields/_on",
         "expected a bool"},
        {"number for text", probe(R"({"_label": 5})"), "/objects/0/components/0/fields/_label",
         "expected a string"},
        {"number for an asset", probe(R"({"_clip": 5})"), "/objects/0/components/0/fields/_clip",
         "content reference"},
        {"bad list element", probe(R"({"_weights": [1, "x"]})"), "/objects/0/components/0/fields/_weights/1",
         "expected a number"},
        {"text for a reference", probe(R"({"_target": "A"})"), "/objects/0/components/0/fields/_target",
         "component reference"},
        {"reference with id and object", probe(R"({"_target": {"id": "a", "object": "A"}})"),
         "/objects/0/components/0/fields/_target", "exactly one"},
        {"reference with unknown key", probe(R"({"_target": {"path": "A"}})"),
         "/objects/0/components/0/fields/_target/path", "unknown key"},
        {"dangling path", probe(R"({"_target": {"object": "A/Missing"}})"),
         "/objects/0/components/0/fields/_target", "dangling reference: no object at \"A/Missing\""},
        {"dangling id", probe(R"({"_target": {"id": "ghost"}})"), "/objects/0/components/0/fields/_target",
         "no component has the id \"ghost\""},
        {"type not on object", probe(R"({"_target": {"object": "A", "component": "Other"}})"),
         "/objects/0/components/0/fields/_target", "no Other on \"A\""},
        {"dangling in list", probe(R"({"_others": [{"id": "ghost"}]})"),
         "/objects/0/components/0/fields/_others/0", "dangling reference"},
        {"duplicate id",
         R"({"objects": [{"name": "A", "components": [{"type": "Probe", "id": "x"}, {"type": "Other", "id": "x"}]}]})",
         "/objects/0/components/1/id", "duplicate component id"},
        {"too deep", R"({"objects": [)" + std::string(200, '{') + "", "", "nesting deeper"},
        // Numbers past a double, then past the field they are for.
        {"number past a double", probe(R"({"_speed": 1e400})"), "", "invalid JSON"},
        {"integer past 64 bits", probe(R"({"_count": 18446744073709551615})"),
         "/objects/0/components/0/fields/_count", "32-bit range"},
        {"layer past 64 bits", R"({"objects": [{"name": "A", "layer": 18446744073709551615}]})",
         "/objects/0/layer", "0 to 31"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Scene::SceneParseResult r = Scene::ParseSceneDocument(c.Text, "bad.scene.json");
        EXPECT_FALSE(r.Ok());
        bool found = false;
        // One error must match in file, path and message together; the path is compared whole, the
        // message by a part of it. Further errors from the same text are allowed.
        for (const Assets::ContentError& e : r.Errors)
            found = found || (e.File == "bad.scene.json" && e.JsonPath == c.Path &&
                              e.Message.find(c.Message) != std::string::npos);
        EXPECT_TRUE(found) << Assets::FormatErrors(r.Errors);
    }
}

// Nests 70 objects where 64 are allowed. Each object opens a brace and a bracket, so with the
// outer pair the text is 142 levels deep. The message expected here counts objects and is a
// different one from that of the table's row of 200 braces.
TEST(SceneParse, ObjectsNestedPastTheLimitAreRefused)
{
    std::string text = R"({"objects": [)";
    for (int i = 0; i < 70; ++i)
        text += R"({"name": "n", "children": [)";
    for (int i = 0; i < 70; ++i)
        text += "]}";
    text += "]}";
    Scene::SceneParseResult r = Scene::ParseSceneDocument(text, "deep.scene.json");
    EXPECT_FALSE(r.Ok());
    EXPECT_NE(Assets::FormatErrors(r.Errors).find("nested deeper than 64"), std::string::npos)
        << Assets::FormatErrors(r.Errors);
}

TEST(SceneParse, AssetReferencesAreCheckedAgainstACatalog)
{
    Assets::CatalogEntry entry;
    entry.Reference = "chapter1/intro";
    entry.File = "intro.mp4";
    // A SHA-256 in hex is 64 digits long. No file is opened here, because the parser needs just
    // the reference to be listed.
    entry.Sha256 = std::string(64, 'a');
    Assets::Catalog catalog({entry});
    const std::string text =
        R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"_clip": "chapter9/x"}}]}]})";
    Scene::SceneParseResult r =
        Scene::ParseSceneDocument(text, "s.json", Core::ComponentRegistry::Instance(), {&catalog});
    // Stops the test if there is no error, since the next lines read the first element.
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Errors[0].JsonPath, "/objects/0/components/0/fields/_clip");
    EXPECT_NE(r.Errors[0].Message.find("dangling asset reference"), std::string::npos);
    // The same catalog does list "chapter1/intro", the one asset GoodScene names, so that scene
    // has no errors.
    EXPECT_TRUE(
        Scene::ParseSceneDocument(GoodScene, "s.json", Core::ComponentRegistry::Instance(), {&catalog})
            .Errors.size() == 0);
}

// Parsing cannot catch this one, so the failure comes when references are resolved, after objects
// may already exist. The build must then take everything back: no roots, no objects in the scene
// and no lifecycle call, not even on the next step.
TEST(SceneBuild, AWrongReferenceTypeLeavesNothingBuilt)
{
    // Both fit the file; only building shows that an Other is not a Probe.
    const std::string text =
        R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"_target": {"object": "B"}}}]},
                                            {"name": "B", "components": [{"type": "Other"}]}]})";
    World world;
    Core::Scene& scene = world.CreateScene("S");
    ScopedLogCapture log;
    Scene::BuildResult built = Scene::BuildDocument(Parse(text), scene);
    ASSERT_FALSE(built.Ok());
    EXPECT_EQ(built.Errors[0].JsonPath, "/objects/0/components/0/fields/_target");
    EXPECT_NE(built.Errors[0].Message.find("wrong reference type"), std::string::npos);
    EXPECT_TRUE(built.Roots.empty());
    EXPECT_TRUE(scene.Objects().empty());
    world.Step();
    EXPECT_TRUE(log.Lines(LogLevel::Info).empty()) << "nothing awoke, started or was destroyed";
}

// ---- the scene manager -----------------------------------------------------------------

struct Folder
{
    // A fresh temporary directory, removed with all its contents by the destructor. The tests
    // declare the folder ahead of the world and the manager, so it is destroyed after them and the
    // files stay in place while a load could still read them.
    std::filesystem::path Path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sp-scene-XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer it is given, so it needs a writable
        // string and not a literal. The path takes its own copy before the buffer goes out of
        // scope.
        Path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(Path); }
    void Write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((Path / name).parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the next call reads it. Writing to an existing name replaces its content, which
        // the catalog test uses to edit a scene.
        std::ofstream(Path / name) << text;
    }
};

// Steps the world until the condition holds and returns false after 30 seconds, so a stuck load
// fails the test instead of hanging it. The condition is tested first: if it already holds, no
// step is taken.
bool StepUntil(World& world, const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        world.Step();
        // Gives the worker threads time to run between steps.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Follows one world through a first scene, its replacement and several loads that fail. Init is
// replaced by Main, and a failed load must leave Main open.
TEST(SceneManager, LoadingASceneReplacesTheOpenOnesInOrder)
{
    Folder folder;
    folder.Write("Init.scene.json",
                 R"({"name": "Init", "objects": [{"name": "Menu", "components": [{"type": "Probe"}]}]})");
    folder.Write("Main.scene.json",
                 R"({"name": "Main", "objects": [{"name": "P1", "components": [{"type": "Probe"}]},
                                                                      {"name": "P2", "components": [{"type": "Probe"}]}]})");
    folder.Write("Broken.scene.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    World world;
    Scene::SceneManager scenes(world);
    scenes.AddSceneFolder(folder.Path);
    std::vector<std::string> loadedEvents;
    scenes.SceneLoaded.Subscribe([&](Core::Scene& s) { loadedEvents.push_back(s.Name()); });

    auto init = scenes.LoadScene("Init");
    EXPECT_FALSE(init->IsDone()) << "parsing happens on a worker";
    ASSERT_TRUE(StepUntil(world, [&] { return init->IsDone(); }));
    ASSERT_TRUE(init->Succeeded()) << init->Error();
    // One more step lets Menu start before the log is captured, so the list compared below can
    // begin with its OnDestroy.
    world.Step();

    ScopedLogCapture log;
    auto main = scenes.LoadScene("Main");
    ASSERT_TRUE(StepUntil(world, [&] { return main->IsDone(); }));
    ASSERT_TRUE(main->Succeeded()) << main->Error();
    EXPECT_EQ(world.Scenes().size(), 1u);
    EXPECT_EQ(scenes.ActiveScene(), main->Result());
    EXPECT_EQ(loadedEvents, (std::vector<std::string>{"Init", "Main"}));
    world.Step();
    std::vector<std::string> lines;
    // Leaves out the lines that begin with "Update", because their number varies with how many
    // steps the load took.
    for (const std::string& line : log.Lines(LogLevel::Info))
        if (line.rfind("Update", 0) != 0)
            lines.push_back(line);
    // The old scene is destroyed before the new one wakes, and the new objects start after the
    // scene is reported as loaded.
    EXPECT_EQ(lines, (std::vector<std::string>{"OnDestroy Menu", "Awake P1", "Awake P2", "Loaded scene Main",
                                               "Start P1", "Start P2"}));

    // A broken scene leaves the open one as it was and says why.
    log.Sink().Clear();
    // With the log cleared above, the checks for the error and for a missing "OnDestroy P1" see
    // nothing but this load.
    auto broken = scenes.LoadScene("Broken");
    ASSERT_TRUE(StepUntil(world, [&] { return broken->IsDone(); }));
    EXPECT_EQ(broken->Status(), Assets::OperationStatus::Failed);
    ASSERT_FALSE(broken->Errors().empty());
    EXPECT_EQ(broken->Errors()[0].JsonPath, "/objects/0/components/0/type");
    EXPECT_TRUE(log.Contains(broken->Errors()[0].ToString(), LogLevel::Error));
    EXPECT_EQ(world.Scenes().size(), 1u);
    EXPECT_EQ(world.Scenes()[0]->Name(), "Main");
    EXPECT_FALSE(log.Contains("OnDestroy P1"));

    // A name with no file and names with path parts all end as failed operations, so a caller
    // waits for them as for any other load.
    for (const std::string bad : {"Nowhere", "../Main", "sub/Main"})
    {
        auto missing = scenes.LoadScene(bad);
        ASSERT_TRUE(StepUntil(world, [&] { return missing->IsDone(); }));
        EXPECT_EQ(missing->Status(), Assets::OperationStatus::Failed) << bad;
    }
}

TEST(SceneManager, ScenesByAddressAndTemplateInstancesThroughTheAssetSystem)
{
    Folder folder;
    // This scene goes by three names: "main" is its key in the catalog, "MainScene" the address
    // from the meta file beside it, and "Main_VideoPlayer" the name the scene has once open.
    folder.Write("content/main.scene.json",
                 R"({"name": "Main_VideoPlayer", "objects": [{"name": "Holder"}]})");
    folder.Write("content/main.scene.json.meta.json", R"({"address": "MainScene"})");
    folder.Write(
        "content/chapter1/props.template.json",
        R"({"objects": [{"name": "Prop", "components": [{"type": "Probe", "fields": {"_target": {"object": "Prop/Part"}}}],
                                  "children": [{"name": "Part", "components": [{"type": "Probe"}]}]}]})");
    folder.Write("content/chapter1/two.template.json", R"({"objects": [{"name": "A"}, {"name": "B"}]})");
    // Built after the files are written, because the catalog lists what the folder holds at this
    // moment.
    Assets::CatalogBuildResult catalog = Assets::BuildCatalog((folder.Path / "content").string());
    ASSERT_TRUE(catalog.Ok()) << Assets::FormatErrors(catalog.Errors);
    World world;
    Assets::AssetSystemOptions options;
    options.ContentRoot = (folder.Path / "content").string();
    options.LocalOnly = true;
    Assets::AssetSystem assets(world, *catalog.Value, options);
    Scene::RegisterSceneAssetTypes(assets);
    // The manager gets a pointer to the asset system, so it is declared after it and destroyed
    // before it.
    Scene::SceneManager scenes(world, &assets);

    auto load = scenes.LoadSceneByAddress("MainScene");
    ASSERT_TRUE(StepUntil(world, [&] { return load->IsDone(); }));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    Core::Scene& scene = *load->Result();
    EXPECT_EQ(scene.Name(), "Main_VideoPlayer");
    EXPECT_EQ(assets.ReferenceCount("main"), 0) << "the scene text is given back once parsed";

    Core::GameObject* holder = scene.Find("Holder");
    auto placed = scenes.InstantiateAsync("chapter1/props", scene, holder);
    ASSERT_TRUE(StepUntil(world, [&] { return placed->IsDone(); }));
    ASSERT_TRUE(placed->Succeeded()) << placed->Error();
    Core::GameObject* prop = placed->Result();
    ASSERT_EQ(scene.Find("Holder/Prop"), prop);
    // The template says "Prop/Part" while the part now sits at "Holder/Prop/Part". The path is
    // resolved from the template's root, so the same template can be placed under any parent.
    EXPECT_EQ(prop->GetComponent<Probe>()->_target.Get(),
              scene.Find("Holder/Prop/Part")->GetComponent<Probe>())
        << "paths in a template are the template's own";
    // Unlike the scene text, which is given back after parsing, a template is held for as long as
    // its instance lives.
    EXPECT_EQ(assets.ReferenceCount("chapter1/props"), 1);

    EXPECT_TRUE(scenes.ReleaseInstance(*prop));
    // The lookup and the count are checked after a step, which lets the release take effect.
    world.Step();
    EXPECT_EQ(scene.Find("Holder/Prop"), nullptr);
    EXPECT_EQ(assets.ReferenceCount("chapter1/props"), 0);
    // Holder came with the scene and not from InstantiateAsync, so there is no instance to release
    // and the call returns false.
    EXPECT_FALSE(scenes.ReleaseInstance(*holder));

    ScopedLogCapture log;
    // A template must have a single root, as the operation's result is one object; this one has A
    // and B. The second call names a scene where a template is needed. Both fail, and A must not
    // be left behind in the scene.
    auto two = scenes.InstantiateAsync("chapter1/two", scene);
    auto notTemplate = scenes.InstantiateAsync("MainScene", scene);
    ASSERT_TRUE(StepUntil(world, [&] { return two->IsDone() && notTemplate->IsDone(); }));
    EXPECT_EQ(two->Status(), Assets::OperationStatus::Failed);
    EXPECT_NE(two->Error().find("exactly one root object"), std::string::npos) << two->Error();
    EXPECT_EQ(notTemplate->Status(), Assets::OperationStatus::Failed);
    EXPECT_EQ(scene.Find("A"), nullptr);
}

// A scene of the content folder is read by name, not loaded by key; it is still checked
// against the catalog, so an edited scene with a stale entry is refused, not played.
TEST(SceneManager, SceneFilesOfTheContentFolderAreCheckedAgainstTheCatalog)
{
    const std::string original = R"({"name": "Main", "objects": [{"name": "P1"}]})";
    struct Case
    {
        const char* Name;
        std::string File; // written after the catalog was built ("" keeps the original)
        std::string Text;
        const char* Message; // "" when the scene loads
    };
    // The second row swaps P1 for P2, which keeps the size at 45 bytes, so the hash alone can
    // tell. "Player" is four characters longer than "P1", giving 49 bytes and a message about
    // size. The last row has the original text under a new name: it is refused because the catalog
    // is searched by file, not by content.
    const Case cases[] = {
        {"unchanged", "", "", ""},
        {"edited, same size", "scenes/Main.scene.json", R"({"name": "Main", "objects": [{"name": "P2"}]})",
         "scenes/Main.scene.json is corrupt (SHA-256 differs from the catalog)"},
        {"edited, longer", "scenes/Main.scene.json", R"({"name": "Main", "objects": [{"name": "Player"}]})",
         "scenes/Main.scene.json has 49 bytes, the catalog says 45"},
        {"added later", "scenes/Extra.scene.json", original, "scenes/Extra.scene.json is not in the catalog"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Folder folder;
        folder.Write("content/scenes/Main.scene.json", original);
        Assets::CatalogBuildResult catalog = Assets::BuildCatalog((folder.Path / "content").string());
        ASSERT_TRUE(catalog.Ok()) << Assets::FormatErrors(catalog.Errors);
        // This has to come after the catalog is built; the other way round the catalog would
        // describe the edited file and the scene would load.
        if (!c.File.empty())
            folder.Write("content/" + c.File, c.Text);
        World world;
        Assets::AssetSystemOptions options;
        options.ContentRoot = (folder.Path / "content").string();
        options.LocalOnly = true;
        Assets::AssetSystem assets(world, *catalog.Value, options);
        // Passing the asset system gives the manager a catalog to check against. The scenes are
        // read by name from a folder, so the scene asset types need not be registered here.
        Scene::SceneManager scenes(world, &assets);
        scenes.AddSceneFolder(folder.Path / "content" / "scenes");

        ScopedLogCapture log;
        const std::string name = c.File == "scenes/Extra.scene.json" ? "Extra" : "Main";
        auto load = scenes.LoadScene(name);
        ASSERT_TRUE(StepUntil(world, [&] { return load->IsDone(); }));
        // Message is a plain pointer, so it is turned into a string to compare text and not
        // addresses.
        if (std::string(c.Message).empty())
        {
            EXPECT_TRUE(load->Succeeded()) << load->Error();
            continue;
        }
        EXPECT_EQ(load->Status(), Assets::OperationStatus::Failed);
        EXPECT_NE(load->Error().find(c.Message), std::string::npos) << load->Error();
        // Each refusal must also tell the reader which command to run, whatever the cause was.
        EXPECT_NE(load->Error().find("storyctl catalog build"), std::string::npos) << load->Error();
        EXPECT_TRUE(log.Contains(load->Error(), LogLevel::Error)) << "the refusal is in the log";
        EXPECT_TRUE(world.Scenes().empty()) << "nothing of a refused scene is built";
    }
}

} // namespace
