/*
 * Runs AssetSystem against real files: Content writes a temporary folder and builds its catalog,
 * and most tests put a World and an AssetSystem on top. A load is started with LoadAsset, then
 * StepUntil advances the World's frames until the operation is done, since a first load finishes
 * in a later frame and not in the call. Results, reference counts and captured log lines are then
 * compared, so log wording is part of what is tested. The World is declared before the system and
 * outlives it. The final test reads files directly through ReadCheckedContentFile and needs no
 * frames.
 */
#include "AssetTestSupport.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using namespace Engine::Assets;
using AssetTests::StepUntil;
using AssetTests::TempDir;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using Engine::Core::World;

// Makes a PNG of one opaque colour, so a test can recognise the decoded picture by its first
// bytes. The caller picks red; green, blue and alpha stay 20, 30 and 255.
std::string EncodePng(int width, int height, std::uint8_t red)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = red;
        pixels[i + 1] = 20;
        pixels[i + 2] = 30;
        pixels[i + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and reports in size how many bytes the PNG needs.
    // The second call encodes into a buffer of that size and sets size to what it really used,
    // hence the final resize.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A content folder with a few assets of each kind and its catalog.
struct Content
{
    // The folder must live as long as any system reading from it, so tests declare Content before
    // their AssetSystem.
    TempDir Dir;
    Catalog Cat;

    Content()
    {
        // Tests load these files by path without extensions: chapter1/intro.mp4 is
        // "chapter1/intro" and main.timeline.json is "main". Sizes matter too: the bad input table
        // expects the catalog to say 1000 bytes for c.mp4.
        AssetTests::WriteFile(Dir.Path() / "content/chapter1/intro.mp4", AssetTests::RandomBytes(50000, 1));
        AssetTests::WriteFile(Dir.Path() / "content/chapter1/b.mp4", AssetTests::RandomBytes(1000, 2));
        AssetTests::WriteFile(Dir.Path() / "content/chapter1/c.mp4", AssetTests::RandomBytes(1000, 3));
        AssetTests::WriteFile(Dir.Path() / "content/ui/logo.png", EncodePng(4, 2, 200));
        // The catalog build is expected to succeed with this file in place: its content is found
        // to be no picture when it is loaded and decoded.
        AssetTests::WriteFile(Dir.Path() / "content/ui/broken.png", "this is no picture");
        AssetTests::WriteFile(Dir.Path() / "content/main.timeline.json", R"({"duration": 3})");
        AssetTests::WriteFile(Dir.Path() / "content/font.ttf", "font bytes");
        AssetTests::WriteFile(Dir.Path() / "content/intro.mp4.meta.json", R"({"address": "Intro"})");
        CatalogBuildResult r = BuildCatalog(Root());
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(r.Ok()) << FormatErrors(r.Errors);
        Cat = *r.Value;
    }
    std::string Root() const { return Dir / "content"; }
    AssetSystemOptions LocalOptions() const
    {
        AssetSystemOptions o;
        o.ContentRoot = Root();
        o.LocalOnly = true;
        return o;
    }
};

// Follows one asset through its whole life: first load, second load from memory, two releases, one
// release too many, then collection. The count goes 0, 2, 0 while the asset stays loaded until
// CollectGarbage.
TEST(AssetLoads, ByReferenceOrAddressCompleteOnTheMainThreadAndCountReferences)
{
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());

    auto first = assets.LoadAsset("chapter1/intro");
    int loaded = 0;
    // The handler is attached before any frame is stepped, so it must still be 0 on the next line
    // and exactly 1 once the operation is done.
    first->OnLoaded([&](const Asset&) { ++loaded; });
    EXPECT_EQ(loaded, 0) << "a first load completes in a later frame, not inside LoadAsset";
    ASSERT_TRUE(StepUntil(world, [&] { return first->IsDone(); }));
    ASSERT_TRUE(first->Succeeded()) << first->Error();
    EXPECT_EQ(loaded, 1);
    // As gives a shared pointer to the object, or null when the asset holds another type.
    auto clip = first->Result().As<VideoClipAsset>();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Path, content.Root() + "/chapter1/intro.mp4");
    EXPECT_EQ(first->Result().As<TextAsset>(), nullptr) << "another type gives nothing";

    // Already loaded: completes at once, inside the call.
    auto second = assets.LoadAsset("chapter1/intro");
    bool atOnce = false;
    // The comparison is of pointers: atOnce becomes true only if the handler ran inside OnLoaded
    // and was given the very object of the first load.
    second->OnLoaded([&](const Asset& a) { atOnce = a.As<VideoClipAsset>() == clip; });
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(assets.ReferenceCount("chapter1/intro"), 2);

    // A reference can be given back through the asset or through its key. Both lower the same
    // count, so these two calls balance the two loads.
    assets.Release(first->Result());
    assets.Release("chapter1/intro");
    EXPECT_EQ(assets.ReferenceCount("chapter1/intro"), 0);
    EXPECT_TRUE(assets.IsLoaded("chapter1/intro")) << "releasing gives the reference back; collection frees";
    {
        // The count is already 0 here. The extra release is reported as an error in the log and
        // does not throw.
        ScopedLogCapture log;
        assets.Release("chapter1/intro");
        EXPECT_TRUE(log.Contains("Release of chapter1/intro, which holds no reference", LogLevel::Error));
    }
    // Collection goes by the reference count, not by who still holds a pointer: clip, first and
    // second are alive here, yet the asset is unloaded and counted.
    EXPECT_EQ(assets.CollectGarbage(), 1u);
    EXPECT_FALSE(assets.IsLoaded("chapter1/intro"));
}

// The second load starts before any frame has been stepped, so the first is still unfinished. Both
// callers get a reference of their own, but the file is loaded once.
TEST(AssetLoads, ConcurrentLoadsOfOneAssetShareOneRead)
{
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());
    // Capturing starts before the loads so that no "loaded" line can be missed by the count below.
    ScopedLogCapture log;
    auto a = assets.LoadAsset("chapter1/intro");
    auto b = assets.LoadAsset("chapter1/intro"); // by reference twice
    ASSERT_TRUE(StepUntil(world, [&] { return a->IsDone() && b->IsDone(); }));
    EXPECT_TRUE(a->Succeeded());
    EXPECT_TRUE(b->Succeeded());
    EXPECT_EQ(assets.ReferenceCount("chapter1/intro"), 2);
    EXPECT_EQ(log.Count("asset: loaded chapter1/intro", LogLevel::Debug), 1u);
}

// The kind of file decides the object: a PNG becomes a Texture, JSON a TextAsset and a font a
// BytesAsset.
TEST(AssetLoads, DecodesTexturesAndText)
{
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());
    auto texture = assets.LoadAsset("ui/logo");
    auto text = assets.LoadAsset("main");
    auto font = assets.LoadAsset("font");
    ASSERT_TRUE(StepUntil(world, [&] { return texture->IsDone() && text->IsDone() && font->IsDone(); }));
    auto pixels = texture->Result().As<Engine::Core::Texture>();
    ASSERT_NE(pixels, nullptr) << texture->Error();
    EXPECT_EQ(pixels->Width(), 4);
    EXPECT_EQ(pixels->Height(), 2);
    // This picture is kept as RGBA, so bytes 0 and 3 of the plane are the first pixel's red, as
    // passed to EncodePng, and its alpha.
    EXPECT_EQ(pixels->Plane(0).Data[0], 200);
    EXPECT_EQ(pixels->Plane(0).Data[3], 255);
    ASSERT_NE(text->Result().As<TextAsset>(), nullptr);
    // The text is the file's content as written, not a parsed or reformatted document.
    EXPECT_EQ(text->Result().As<TextAsset>()->Text, R"({"duration": 3})");
    ASSERT_NE(font->Result().As<BytesAsset>(), nullptr);
    // "font bytes" is ten characters long.
    EXPECT_EQ(font->Result().As<BytesAsset>()->Bytes.size(), 10u);
}

// The decoder is registered before the load that should use it. It returns a type known to this
// test alone, so a non-null As<Clip> proves that the default font decoder did not run.
TEST(AssetLoads, RegisteredDecoderReplacesTheDefault)
{
    struct Clip
    {
        std::size_t Bytes;
    };
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());
    assets.RegisterAssetType(AssetType::Font,
                             {true, [](const DecodeInput& in)
                              { return MakeDecoded(std::make_shared<Clip>(Clip{in.Bytes->size()})); }});
    auto font = assets.LoadAsset("font");
    ASSERT_TRUE(StepUntil(world, [&] { return font->IsDone(); }));
    ASSERT_NE(font->Result().As<Clip>(), nullptr);
    EXPECT_EQ(font->Result().As<Clip>()->Bytes, 10u);
    // A description without a decode function is refused at registration, not at the first load
    // that would need it.
    EXPECT_THROW(assets.RegisterAssetType(AssetType::Font, {}), Engine::Core::ArgumentNullException);
}

// Every bad load fails with a clear error in the log, never a completion, never a crash.
TEST(AssetLoads, BadInputTable)
{
    struct Case
    {
        std::string Name;
        // Runs after the catalog was built, so the catalog still describes the good files while
        // the folder no longer matches it.
        std::function<void(Content&)> Spoil;
        std::string Key;
        // A part of the expected message, searched for within the operation's error.
        std::string Error;
    };
    // The cases stop at different checks: lookup, existence, size, digest, decoding and path. For
    // example, "longer or shorter" is 17 bytes against the catalogued 1000, so the size gives it
    // away.
    const std::vector<Case> cases = {
        {"unknown key", [](Content&) {}, "no/such/asset", "no catalog entry has this reference or address"},
        {"missing file", [](Content& c) { std::filesystem::remove(c.Dir.Path() / "content/chapter1/b.mp4"); },
         "chapter1/b", "chapter1/b.mp4 is missing"},
        {"one byte changed",
         [](Content& c)
         {
             std::string bytes = AssetTests::ReadFile(c.Dir.Path() / "content/chapter1/b.mp4");
             // Flipping one bit keeps the size at 1000, so this file gets past the size check and
             // can be caught by its digest alone.
             bytes[10] ^= 1;
             AssetTests::WriteFile(c.Dir.Path() / "content/chapter1/b.mp4", bytes);
         },
         "chapter1/b", "is corrupt (SHA-256 differs from the catalog)"},
        {"file grew",
         [](Content& c)
         { AssetTests::WriteFile(c.Dir.Path() / "content/chapter1/c.mp4", "longer or shorter"); },
         "chapter1/c", "has 17 bytes, the catalog says 1000"},
        {"not a picture", [](Content&) {}, "ui/broken", "cannot decode ui/broken.png: not a readable PNG"},
        {"link out of the content root",
         [](Content& c)
         {
             // The link leads to the very same bytes, so size and digest still match. The load has
             // to fail because the resolved path lies outside the content folder.
             std::filesystem::rename(c.Dir.Path() / "content/chapter1/b.mp4", c.Dir.Path() / "outside.mp4");
             std::filesystem::create_symlink(c.Dir.Path() / "outside.mp4",
                                             c.Dir.Path() / "content/chapter1/b.mp4");
         },
         "chapter1/b", "leaves the content root"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A fresh folder for every case, so that damage done by one does not reach the next.
        Content content;
        c.Spoil(content);
        World world;
        AssetSystem assets(world, content.Cat, content.LocalOptions());
        ScopedLogCapture log;
        auto load = assets.LoadAsset(c.Key);
        bool loaded = false;
        load->OnLoaded([&](const Asset&) { loaded = true; });
        ASSERT_TRUE(StepUntil(world, [&] { return load->IsDone(); }));
        // Two more frames give a late or duplicate completion the chance to show itself before
        // loaded is checked.
        world.StepFrames(2);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(load->Status(), OperationStatus::Failed);
        EXPECT_NE(load->Error().find(c.Error), std::string::npos) << load->Error();
        EXPECT_TRUE(log.Contains(load->Error(), LogLevel::Error));
        EXPECT_FALSE(assets.IsLoaded(c.Key));
        // A failed load holds no reference, so its caller has nothing to release.
        EXPECT_EQ(assets.ReferenceCount(c.Key), 0);
        // A later good load is not disturbed by the failure.
        auto good = assets.LoadAsset("chapter1/intro");
        ASSERT_TRUE(StepUntil(world, [&] { return good->IsDone(); }));
        EXPECT_TRUE(good->Succeeded());
    }
}

// Assets are loaded as intro, b, c but released as b, intro. The expected log unloads b first, so
// "oldest" means released longest ago, not loaded first.
TEST(AssetMemory, CollectionsDropOnlyUnreferencedAssetsOldestFirstAndLogEachStep)
{
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());
    std::vector<std::shared_ptr<LoadOperation>> loads;
    for (const char* key : {"chapter1/intro", "chapter1/b", "chapter1/c"})
        loads.push_back(assets.LoadAsset(key));
    ASSERT_TRUE(
        StepUntil(world, [&] { return loads[0]->IsDone() && loads[1]->IsDone() && loads[2]->IsDone(); }));

    ScopedLogCapture log;
    assets.Release("chapter1/b");
    assets.Release("chapter1/intro");
    // With no time to spend the step unloads nothing, reports the two waiting assets and returns
    // false, meaning that work is left.
    EXPECT_FALSE(assets.CollectIncremental(std::chrono::nanoseconds(0)));
    EXPECT_TRUE(log.Contains("gc.incremental: budget spent, 2 left", LogLevel::Debug));
    EXPECT_TRUE(assets.IsLoaded("chapter1/b"));

    // Given enough time it resumes with the same two assets, trims the heap and returns true.
    EXPECT_TRUE(assets.CollectIncremental(std::chrono::seconds(1)));
    EXPECT_FALSE(assets.IsLoaded("chapter1/b"));
    EXPECT_FALSE(assets.IsLoaded("chapter1/intro"));
    EXPECT_TRUE(assets.IsLoaded("chapter1/c")) << "a referenced asset stays";
    // Nothing is left to unload, hence 0, but a full collection trims the heap all the same, which
    // gives the last line expected below.
    EXPECT_EQ(assets.CollectGarbage(), 0u);

    std::vector<std::string> debug = log.Lines(LogLevel::Debug);
    std::vector<std::string> steps;
    // rfind with position 0 is a prefix test: it keeps the collector's lines and skips other debug
    // output.
    for (const std::string& line : debug)
        if (line.rfind("gc.", 0) == 0)
            steps.push_back(line);
    EXPECT_EQ(steps, (std::vector<std::string>{"gc.incremental: budget spent, 2 left",
                                               "gc.incremental: unloaded chapter1/b",
                                               "gc.incremental: unloaded chapter1/intro",
                                               "gc.incremental: trimmed heap", "gc.full: trimmed heap"}));
}

TEST(AssetMemory, UnloadUnusedAssetsCompletesOnALaterFrameAfterEveryStep)
{
    Content content;
    World world;
    AssetSystem assets(world, content.Cat, content.LocalOptions());
    auto a = assets.LoadAsset("ui/logo");
    auto b = assets.LoadAsset("main");
    ASSERT_TRUE(StepUntil(world, [&] { return a->IsDone() && b->IsDone(); }));
    // A weak pointer watches the pixels without keeping them alive.
    std::weak_ptr<Engine::Core::Texture> texture = a->Result().As<Engine::Core::Texture>();
    assets.Release("ui/logo");
    // The operation holds its result, so it has to go as well; otherwise the texture would outlive
    // the unload and expired() would be false.
    a.reset();

    ScopedLogCapture log;
    // The unreferenced asset is gone as soon as this call returns. Only the completion waits for a
    // later frame.
    auto unload = assets.UnloadUnusedAssets();
    bool completed = false;
    unload->OnCompleted([&](Operation&) { completed = true; });
    EXPECT_FALSE(completed) << "the completion never comes inside the call";
    EXPECT_FALSE(assets.IsLoaded("ui/logo"));
    ASSERT_TRUE(StepUntil(world, [&] { return completed; }));
    EXPECT_TRUE(texture.expired()) << "the pixels were freed";
    EXPECT_TRUE(assets.IsLoaded("main"));
    EXPECT_EQ(log.Lines(LogLevel::Debug),
              (std::vector<std::string>{"unload-unused: unloaded ui/logo", "unload-unused: trimmed heap",
                                        "unload-unused: done"}));
}

// Asset systems collecting on several threads at the same moment, as the main thread's
// collection and a worker's unloading can meet; each trims the heap.
void CollectAllAtOnce(int systems)
{
    // Shared by all threads, while each has its own World and AssetSystem. It and the counter are
    // captured by reference, which is why the threads are joined before returning.
    Content content;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < systems; ++i)
        threads.emplace_back(
            [&]
            {
                World world;
                AssetSystem assets(world, content.Cat, content.LocalOptions());
                // Every thread reports in and then spins until all have, so the collections start
                // as close together as possible. Nothing is loaded, so the heap trimming is the
                // work that overlaps.
                ++ready;
                while (ready.load() < systems)
                {
                }
                assets.CollectGarbage();
            });
    for (std::thread& thread : threads)
        thread.join();
}

TEST(AssetMemory, CollectionsOnSeveralThreadsAtOnceAreSafe)
{
    // Only the first trims of a process can meet the C library setting up its own heap (under
    // AddressSanitizer's allocator it is first used there), so each attempt is a fresh run of
    // this binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Whether the threads really meet is a matter of timing, so five tries raise the chance. The
    // child process reaches exit code 0 only after all its threads have been joined; a crash ends
    // it with another status.
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EXIT(
            {
                CollectAllAtOnce(8);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "attempt " << attempt;
}

TEST(AssetLoads, DestroyingTheSystemWithLoadsInFlightIsSafe)
{
    Content content;
    World world;
    // The operation, the counter and the World live outside the inner scope, so they can still be
    // used after the system is destroyed with the load unfinished.
    std::shared_ptr<LoadOperation> load;
    int completions = 0;
    {
        AssetSystem assets(world, content.Cat, content.LocalOptions());
        load = assets.LoadAsset("chapter1/intro");
        load->OnCompleted([&](Operation&) { ++completions; });
    }
    world.StepFrames(3); // completions posted by the gone system are dropped
    EXPECT_EQ(completions, 0) << "nothing of the gone system runs after it";
    EXPECT_FALSE(load->Succeeded()) << "no asset is handed out by a system that is gone";
    // Result may still be asked for on such an operation; it gives an empty asset that converts to
    // false.
    EXPECT_FALSE(static_cast<bool>(load->Result()));
}

} // namespace

namespace
{

// A story played from a published catalog (its files named by digest) keeps its scenes and
// graph in the content folder: each is checked against the entry of its reference, the path
// without extensions, and must hold the published bytes.
TEST(ContentFiles, AgainstAPublishedCatalogAreCheckedByTheirReference)
{
    TempDir dir;
    const std::string scene = R"({"name": "Init", "objects": []})";
    AssetTests::WriteFile(dir.Path() / "content/scenes/Init.scene.json", scene);
    AssetTests::WriteFile(dir.Path() / "content/story.json", R"({"nodes": []})");
    CatalogBuildResult built = BuildCatalog(dir / "content");
    ASSERT_TRUE(built.Ok()) << FormatErrors(built.Errors);
    std::vector<CatalogEntry> published = built.Value->Entries();
    // Gives entries the layout of a published catalog: a digest beginning with 3f becomes
    // objects/3f/3f..., with the full digest as the file name. The path in the content folder is
    // then no longer in the entry, leaving the reference to find it by.
    for (CatalogEntry& entry : published)
        entry.File = "objects/" + entry.Sha256.substr(0, 2) + "/" + entry.Sha256;
    World world;
    AssetSystemOptions options;
    options.ContentRoot = dir / "content";
    options.CacheRoot = dir / "cache";
    AssetSystem assets(world, Catalog(published), options);

    // Order matters: the edited scene overwrites the published one and is not restored, so the
    // untouched scene has to be read first. Other.scene.json holds the same bytes as Init, which
    // shows that a known digest under an unknown reference is not enough.
    const struct
    {
        const char* Name;
        std::string File;
        std::string Bytes; // written first; empty: as published
        std::string Error; // in the error; empty: read
    } cases[] = {
        {"the published scene", "scenes/Init.scene.json", "", ""},
        {"the published story", "story.json", "", ""},
        {"a scene edited after publishing", "scenes/Init.scene.json", R"({"name": "Init", "objects": [1]})",
         "scenes/Init.scene.json"},
        {"a scene the catalog does not know", "scenes/Other.scene.json", scene, "is not in the catalog"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        if (!c.Bytes.empty())
            AssetTests::WriteFile(dir.Path() / "content" / c.File, c.Bytes);
        const AssetSystem::CheckedFile checked =
            assets.ReadCheckedContentFile(dir.Path() / "content" / c.File);
        // A result carries either text or an error. The text must equal what is on disk, and a
        // refused file gives no text at all.
        if (c.Error.empty())
        {
            ASSERT_TRUE(checked.Text) << checked.Error;
            EXPECT_EQ(*checked.Text, AssetTests::ReadFile(dir.Path() / "content" / c.File));
        }
        else
        {
            EXPECT_FALSE(checked.Text);
            EXPECT_NE(checked.Error.find(c.Error), std::string::npos) << checked.Error;
        }
    }
}

} // namespace
