/*
 * Checks the asset catalog from both ends: parsing catalog text into entries, and building a
 * catalog from a folder of files. The parser tests make JSON in memory and need no files, since
 * parsing judges only the text; the build tests fill a temporary folder and compare the entries
 * with what was written. Bad input is driven by tables whose rows name the expected place and part
 * of the message, so one row can fail without hiding the others. The digest code that the build
 * results rest on is tested last, against known values and against itself in pieces.
 */
#include "AssetTestSupport.h"

#include "engine/assets/CatalogBuilder.h"
#include "engine/assets/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Declared by hand, and outside the unnamed namespace below: inside it, this would name a
// different function local to this file, and the link would fail.
int RunCatalogBuild(const std::string& folder, const std::string& out, bool progress);

namespace
{
using namespace Engine::Assets;
using AssetTests::TempDir;
using nlohmann::json;

// Has the right form, 64 lowercase hex digits, but belongs to no real content; parsing cannot
// tell, as it never opens the file.
const std::string GoodSha(64, 'a');

// Two entries made here share their reference, digest and size. A test that lists both has to
// change the reference, or it gets a duplicate error on top of the one it is after.
json EntryJson(const std::string& file)
{
    return {{"reference", "ref"}, {"type", "videoClip"}, {"file", file}, {"size", 10}, {"sha256", GoodSha}};
}

// Goes through dump so that control characters and backslashes in a value arrive as JSON escapes.
// Pasted in raw they would break the syntax, and the test would see "invalid JSON" instead of the
// check it wants.
std::string CatalogText(const json& entries)
{
    return json{{"version", 1}, {"entries", entries}}.dump();
}

// The path must match exactly while the text may be any part of the message. An empty text
// therefore accepts whatever message stands at that path, and an empty path means an error about
// the document as a whole.
bool HasError(const CatalogParseResult& r, const std::string& path, const std::string& text)
{
    for (const ContentError& e : r.Errors)
        if (e.JsonPath == path && e.Message.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(CatalogPaths, HostilePathsAreRefusedWhenTheCatalogLoads)
{
    // The length is given because a plain C string would end at the zero byte and leave just "a",
    // an acceptable path.
    const std::string nul("a\0b", 3);
    // The literal with \x01 is split in two because a hex escape takes in every hex digit after
    // it: written as one, "\x01b" would be the single character 0x1b.
    const std::vector<std::string> hostile = {
        "/etc/passwd",
        "../secret",
        "chapter1/../../secret",
        "a/./b",
        "a//b",
        "a/",
        "",
        "..",
        ".",
        "C:/Windows/x",
        "c:x",
        "a\\b",
        "..\\..\\x",
        nul,
        "%2e%2e/x",
        "a?b",
        "a#b",
        "a\x01"
        "b",
        "file:///etc/passwd",
        "http://evil/x",
        std::string(2000, 'a'),
        "a/\x7f",
    };
    for (const std::string& path : hostile)
    {
        // Dumped as JSON so that control bytes show up as escapes in a failure message.
        SCOPED_TRACE(json(path).dump());
        CatalogParseResult r = ParseCatalog(CatalogText(json::array({EntryJson(path)})), "c.json");
        EXPECT_FALSE(r.Ok());
        // The reason differs from path to path, so only the place of the error is checked.
        EXPECT_TRUE(HasError(r, "/entries/0/file", "")) << FormatErrors(r.Errors);
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_EQ(r.Errors[0].File, "c.json");
    }
}

TEST(CatalogPaths, PlainRelativePathsAreAccepted)
{
    // Dots are refused only when they make up a whole segment. "..a" and "b.." are ordinary names,
    // as are names with spaces, with letters outside ASCII or with a leading dot.
    for (const std::string path :
         {"intro.mp4", "chapter1/scene 01.mp4", "a/b/c/d.png", "ďalšia/kapitola.ogg", "..a/b..", ".hidden/x"})
    {
        SCOPED_TRACE(path);
        // The message is evaluated only when the check fails, which is when the optional holds a
        // reason to dereference.
        EXPECT_FALSE(CheckContentPath(path).has_value()) << *CheckContentPath(path);
    }
}

TEST(CatalogParse, BadInputTable)
{
    struct Case
    {
        std::string Name;
        std::string Text;
        // A JSON pointer with indexes from zero, so "/entries/1/size" is the second entry's size.
        // It stays empty when the error concerns the whole document.
        std::string Path;
        std::string Message;
    };
    // Sets one key of an otherwise valid entry, adding it if absent, so the error looked for can
    // come only from that key.
    auto with = [](const char* key, json value)
    {
        json e = EntryJson("x.mp4");
        e[key] = std::move(value);
        return CatalogText(json::array({e}));
    };
    // A missing key has no place of its own, so these rows expect the error at the entry,
    // "/entries/0".
    auto without = [](const char* key)
    {
        json e = EntryJson("x.mp4");
        e.erase(key);
        return CatalogText(json::array({e}));
    };
    // File and digest differ from the first entry's, which leaves the shared reference "ref" as
    // the only conflict.
    json second = EntryJson("y.mp4");
    second["sha256"] = std::string(64, 'b');
    json secondAddress = second;
    // With the reference changed as well, only the address "Main" still clashes with
    // sameAddressFirst.
    secondAddress["reference"] = "other";
    json sameAddressFirst = EntryJson("x.mp4");
    sameAddressFirst["address"] = "Main";
    secondAddress["address"] = "Main";
    // Same file as the first entry under another reference, but with a digest of 'b' instead of
    // 'a': one file cannot have two contents.
    json sameFile = EntryJson("x.mp4");
    sameFile["reference"] = "other";
    sameFile["sha256"] = std::string(64, 'b');
    // The reverse clash: another file with the first entry's digest, but 11 bytes instead of 10.
    // Equal content must have equal size.
    json sameDigest = EntryJson("z.mp4");
    sameDigest["reference"] = "other";
    sameDigest["size"] = 11;

    // The 500 nested arrays are balanced, so only the depth limit can give the expected message.
    // 1e400 is spelled out as raw text because no json number can hold it. 18446744073709551615 is
    // 2^64 - 1: it parses as an unsigned integer, but would turn into -1 if read as signed, so the
    // size must be called above the limit and not negative.
    const std::vector<Case> cases = {
        {"not JSON", "{\"version\": 1, \"entries\": [", "", "invalid JSON"},
        {"not an object", "[1, 2]", "", "expected an object"},
        {"deep nesting", std::string(500, '[') + std::string(500, ']'), "", "nesting deeper"},
        {"wrong version", json{{"version", 2}, {"entries", json::array()}}.dump(), "/version", "unsupported"},
        {"no version", json{{"entries", json::array()}}.dump(), "", "missing \"version\""},
        {"entries not an array", json{{"version", 1}, {"entries", 3}}.dump(), "/entries",
         "expected an array"},
        {"unknown top key", json{{"version", 1}, {"entries", json::array()}, {"extra", 1}}.dump(), "/extra",
         "unknown key"},
        {"title not a string", json{{"version", 1}, {"title", 3}, {"entries", json::array()}}.dump(),
         "/title", "one line of 1 to 200 bytes"},
        {"title of two lines", json{{"version", 1}, {"title", "a\nb"}, {"entries", json::array()}}.dump(),
         "/title", "one line of 1 to 200 bytes"},
        {"empty title", json{{"version", 1}, {"title", ""}, {"entries", json::array()}}.dump(), "/title",
         "one line of 1 to 200 bytes"},
        {"entry not an object", CatalogText(json::array({1})), "/entries/0", "expected an object"},
        {"unknown entry key", with("colour", "red"), "/entries/0/colour", "unknown key"},
        {"missing reference", without("reference"), "/entries/0", "missing \"reference\""},
        {"missing sha256", without("sha256"), "/entries/0", "missing \"sha256\""},
        {"reference with space", with("reference", "a b"), "/entries/0/reference", "printable ASCII"},
        {"empty reference", with("reference", ""), "/entries/0/reference", "empty reference"},
        {"unknown type", with("type", "movie"), "/entries/0/type", "unknown asset type"},
        {"type not a string", with("type", 3), "/entries/0/type", "expected a string"},
        {"upper-case digest", with("sha256", std::string(64, 'A')), "/entries/0/sha256", "64 lowercase hex"},
        {"short digest", with("sha256", std::string(63, 'a')), "/entries/0/sha256", "64 lowercase hex"},
        {"non-hex digest", with("sha256", std::string(63, 'a') + "g"), "/entries/0/sha256",
         "64 lowercase hex"},
        {"negative size", with("size", -1), "/entries/0/size", "negative size"},
        {"huge size", with("size", 1ull << 50), "/entries/0/size", "above the limit"},
        {"fractional size", with("size", 1.5), "/entries/0/size", "whole number"},
        {"size as text", with("size", "10"), "/entries/0/size", "whole number"},
        {"labels not an array", with("labels", "chapter1"), "/entries/0/labels", "expected an array"},
        {"label not a string", with("labels", json::array({1})), "/entries/0/labels/0", "expected a string"},
        {"label twice", with("labels", json::array({"c1", "c1"})), "/entries/0/labels/1", "given twice"},
        {"duplicate reference", CatalogText(json::array({EntryJson("x.mp4"), second})),
         "/entries/1/reference", "duplicate reference"},
        {"duplicate address", CatalogText(json::array({sameAddressFirst, secondAddress})),
         "/entries/1/address", "duplicate address"},
        {"one file two digests", CatalogText(json::array({EntryJson("x.mp4"), sameFile})),
         "/entries/1/sha256", "two different digests"},
        {"one digest two sizes", CatalogText(json::array({EntryJson("x.mp4"), sameDigest})),
         "/entries/1/size", "two different sizes"},
        // Numbers past what a double or the size field holds.
        {"size past a double",
         R"({"version": 1, "entries": [{"reference": "x", "type": "videoClip", "file": "x.mp4", "size": 1e400, "sha256": ")" +
             std::string(64, 'a') + R"("}]})",
         "", "invalid JSON"},
        {"size past 64 bits", with("size", json::parse("18446744073709551615")), "/entries/0/size",
         "above the limit"},
        {"version past 64 bits",
         json{{"version", json::parse("18446744073709551615")}, {"entries", json::array()}}.dump(),
         "/version", "unsupported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        CatalogParseResult r = ParseCatalog(c.Text, "bad.json");
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(HasError(r, c.Path, c.Message)) << FormatErrors(r.Errors);
    }
}

TEST(CatalogParse, ReportsEveryBadEntryAtOnce)
{
    // Errors in both entries, of different kinds: the parser must go on after the first bad entry,
    // so that an author can mend a catalog in one pass.
    json a = EntryJson("../a");
    json b = EntryJson("b.mp4");
    b["reference"] = "b";
    b["size"] = -4;
    CatalogParseResult r = ParseCatalog(CatalogText(json::array({a, b})), "c.json");
    EXPECT_TRUE(HasError(r, "/entries/0/file", "'..'"));
    EXPECT_TRUE(HasError(r, "/entries/1/size", "negative"));
}

TEST(CatalogParse, WrittenCatalogReadsBackTheSame)
{
    json a = EntryJson("chapter1/intro.mp4");
    a["address"] = "Intro";
    a["labels"] = json::array({"chapter1", "all"});
    json b = {{"reference", "main"},
              {"address", "MainScene"},
              {"type", "scene"},
              {"file", "main.scene.json"},
              {"size", 0},
              {"sha256", Sha256Hex("")},
              {"labels", json::array()}};
    // CatalogText writes only the version and the entries, so the optional title is added to the
    // parsed JSON.
    json text = json::parse(CatalogText(json::array({a, b})));
    text["title"] = "Vlastné bývanie";
    CatalogParseResult r = ParseCatalog(text.dump());
    ASSERT_TRUE(r.Ok()) << FormatErrors(r.Errors);
    // The checks below look at the second reading, so a field that the writer drops or alters
    // shows up even when the first parse was right.
    CatalogParseResult again = ParseCatalog(WriteCatalogJson(*r.Value));
    ASSERT_TRUE(again.Ok()) << FormatErrors(again.Errors);
    EXPECT_EQ(again.Value->Title(), "Vlastné bývanie");
    ASSERT_EQ(again.Value->Entries().size(), 2u);
    // Find takes an address as well as a reference: "Intro" is the first entry's address, and
    // "main" further down is the second one's reference.
    const CatalogEntry* intro = again.Value->Find("Intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->Reference, "ref");
    EXPECT_EQ(intro->Labels, (std::vector<std::string>{"chapter1", "all"}));
    // Compares pointers: both lookups must lead to the very same entry, not to equal copies.
    EXPECT_EQ(again.Value->Find("main"), again.Value->FindByAddress("MainScene"));
    EXPECT_EQ(again.Value->Find("main")->Type, AssetType::Scene);
    EXPECT_EQ(again.Value->EntriesWithLabel("all").size(), 1u);
    EXPECT_EQ(again.Value->Find("nothing"), nullptr);
}

TEST(CatalogBuild, HashesEveryAssetAndLabelsByTopFolder)
{
    TempDir dir;
    const std::string video = AssetTests::RandomBytes(300000, 1);
    AssetTests::WriteFile(dir.Path() / "chapter1/intro.mp4", video);
    AssetTests::WriteFile(dir.Path() / "chapter2/logo.png", "not really a png");
    AssetTests::WriteFile(dir.Path() / "main.scene.json", "{}");
    AssetTests::WriteFile(dir.Path() / "chapter1/outro.mp4", "outro");
    AssetTests::WriteFile(
        dir.Path() / "chapter1/outro.mp4.meta.json",
        R"({"reference": "c1-outro", "address": "Outro", "labels": ["chapter1", "endings"]})");
    // This text file, the hidden folder, the symbolic link and the sidecar above must all stay
    // out, which leaves four entries: intro, outro, logo and main.
    AssetTests::WriteFile(dir.Path() / "notes.txt", "not an asset");
    AssetTests::WriteFile(dir.Path() / ".git/config.png", "hidden");
    std::filesystem::create_symlink("/etc/hostname", dir.Path() / "chapter1/link.png");

    std::vector<CatalogBuildProgress> seen;
    CatalogBuildResult r =
        BuildCatalog(dir.Path().string(), {}, [&](const CatalogBuildProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(r.Ok()) << FormatErrors(r.Errors);
    const Catalog& catalog = *r.Value;
    ASSERT_EQ(catalog.Entries().size(), 4u);

    // Without a sidecar the reference is the path less its extension. For main.scene.json the
    // whole ".scene.json" goes, which gives "main".
    const CatalogEntry* intro = catalog.FindByReference("chapter1/intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->Type, AssetType::VideoClip);
    EXPECT_EQ(intro->Size, video.size());
    EXPECT_EQ(intro->Sha256, Sha256Hex(video));
    EXPECT_EQ(intro->Labels, std::vector<std::string>{"chapter1"});
    const CatalogEntry* outro = catalog.FindByAddress("Outro");
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(outro->Reference, "c1-outro");
    // Exactly the sidecar's list. A file directly in the root, such as main, has no top folder to
    // take a label from and gets none.
    EXPECT_EQ(outro->Labels, (std::vector<std::string>{"chapter1", "endings"}));
    EXPECT_EQ(catalog.FindByReference("main")->Type, AssetType::Scene);
    EXPECT_TRUE(catalog.FindByReference("main")->Labels.empty());
    EXPECT_EQ(catalog.FindByReference("chapter1/link"), nullptr) << "symbolic links are never listed";

    ASSERT_FALSE(seen.empty());
    // Bytes done may stand still between reports but must never go back, or a progress bar would
    // jump; the last report has to reach the total.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone);
    EXPECT_EQ(seen.back().BytesDone, seen.back().BytesTotal);
    EXPECT_EQ(seen.back().FilesDone, 4u);
}

TEST(CatalogBuild, CaptionsFollowTheSoundOfTheirName)
{
    TempDir dir;
    // The same bytes go into four caption files, so four entries share one digest and one size,
    // which a catalog accepts.
    const std::string vtt = "WEBVTT\n\n00:00.000 --> 00:01.000\nA\n";
    AssetTests::WriteFile(dir.Path() / "chapter1/vo.wav", "sound");
    AssetTests::WriteFile(dir.Path() / "chapter1/vo.wav.meta.json",
                          R"({"reference": "c1-vo", "labels": ["chapter1", "voices"]})");
    // The language part "sk" is dropped when looking for the sound, so these captions belong to
    // vo.wav. They take its pinned reference plus ".vtt" and its labels, including "voices", which
    // no folder would give them.
    AssetTests::WriteFile(dir.Path() / "chapter1/vo.sk.vtt", vtt);
    // A sound pinned nowhere, and captions that pin their own reference.
    AssetTests::WriteFile(dir.Path() / "chapter2/end.wav", "sound");
    // The sound has no sidecar, so its reference comes from the path, and the captions become
    // "chapter2/end.vtt".
    AssetTests::WriteFile(dir.Path() / "chapter2/end.vtt", vtt);
    AssetTests::WriteFile(dir.Path() / "chapter2/own.wav", "sound");
    AssetTests::WriteFile(dir.Path() / "chapter2/own.vtt", vtt);
    AssetTests::WriteFile(dir.Path() / "chapter2/own.vtt.meta.json", R"({"reference": "own-captions"})");
    // Captions without a sound beside them keep their folder's label.
    AssetTests::WriteFile(dir.Path() / "chapter3/lonely.vtt", vtt);
    CatalogBuildResult r = BuildCatalog(dir.Path().string());
    ASSERT_TRUE(r.Ok()) << FormatErrors(r.Errors);
    struct
    {
        const char* Reference;
        std::vector<std::string> Labels;
    } expected[] = {{"c1-vo.vtt", {"chapter1", "voices"}},
                    {"chapter2/end.vtt", {"chapter2"}},
                    {"own-captions", {"chapter2"}},
                    {"chapter3/lonely.vtt", {"chapter3"}}};
    for (const auto& row : expected)
    {
        const CatalogEntry* entry = r.Value->FindByReference(row.Reference);
        ASSERT_NE(entry, nullptr) << row.Reference;
        EXPECT_EQ(entry->Type, AssetType::Captions) << row.Reference;
        EXPECT_EQ(entry->Labels, row.Labels) << row.Reference;
    }
    EXPECT_EQ(CaptionsReferenceOf("c1-vo"), "c1-vo.vtt");
}

TEST(CatalogBuild, BadInputTable)
{
    // File is written beside a valid x.mp4, and ErrorFile is the name that the error must blame.
    // The two can differ: a malformed label in the sidecar is reported against x.mp4, the entry it
    // would have gone into.
    struct Case
    {
        std::string Name;
        std::string File;
        std::string Content;
        std::string ErrorFile;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"file name with a backslash", "a\\b.mp4", "x", "a\\b.mp4", "backslash"},
        {"file name with a colon", "c1/a:b.mp4", "x", "c1/a:b.mp4", "':'"},
        {"sidecar not JSON", "x.mp4.meta.json", "{", "x.mp4.meta.json", "invalid JSON"},
        {"sidecar unknown key", "x.mp4.meta.json", R"({"colour": 1})", "x.mp4.meta.json", "unknown key"},
        {"sidecar bad type", "x.mp4.meta.json", R"({"type": "movie"})", "x.mp4.meta.json",
         "unknown asset type"},
        {"sidecar bad label", "x.mp4.meta.json", R"({"labels": ["a b"]})", "x.mp4", "printable ASCII"},
        {"sidecar number past a double", "x.mp4.meta.json", R"({"labels": [1e400]})", "x.mp4.meta.json",
         "invalid JSON"},
        {"sidecar number for a text", "x.mp4.meta.json", R"({"reference": 18446744073709551615})",
         "x.mp4.meta.json", "expected a string"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        // Gives the sidecar rows an asset to describe.
        AssetTests::WriteFile(dir.Path() / "x.mp4", "video");
        AssetTests::WriteFile(dir.Path() / c.File, c.Content);
        CatalogBuildResult r = BuildCatalog(dir.Path().string());
        EXPECT_FALSE(r.Ok());
        bool found = false;
        // Other errors may come along; one with the right file and message is enough.
        for (const ContentError& e : r.Errors)
            found = found || (e.File == c.ErrorFile && e.Message.find(c.Message) != std::string::npos);
        EXPECT_TRUE(found) << FormatErrors(r.Errors);
    }
    EXPECT_FALSE(BuildCatalog("/nonexistent/folder").Ok());
}

TEST(CatalogBuild, CommandWritesALoadableCatalog)
{
    TempDir dir;
    AssetTests::WriteFile(dir.Path() / "content/chapter1/a.mp4", "abc");
    const std::string out = dir / "out.json";
    EXPECT_EQ(RunCatalogBuild(dir / "content", out, true), 0);
    CatalogParseResult r = LoadCatalogFile(out);
    ASSERT_TRUE(r.Ok()) << FormatErrors(r.Errors);
    EXPECT_EQ(r.Value->FindByReference("chapter1/a")->Sha256, Sha256Hex("abc"));
    // The default target is the folder's own catalog.json, which a rebuild does not list.
    EXPECT_EQ(RunCatalogBuild(dir / "content", "", false), 0);
    EXPECT_EQ(RunCatalogBuild(dir / "content", "", false), 0);
    EXPECT_EQ(LoadCatalogFile(dir / "content/catalog.json").Value->Entries().size(), 1u);
    // The result is the exit code of a command: 0 when the catalog was written, 1 when the folder
    // could not be read.
    EXPECT_EQ(RunCatalogBuild(dir / "missing", out, false), 1);
}

TEST(Sha256, MatchesKnownDigestsStreamedOrWhole)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 streamed;
    const std::string data = AssetTests::RandomBytes(100000, 7);
    // SHA-256 works on blocks of 64 bytes, and 777 is 12 * 64 + 9, so the pieces end inside blocks
    // and the rest must be carried over between updates. 100000 bytes make 128 full pieces and a
    // last one of 544, hence the min.
    for (std::size_t i = 0; i < data.size(); i += 777)
        streamed.Update(data.data() + i, std::min<std::size_t>(777, data.size() - i));
    EXPECT_EQ(streamed.FinishHex(), Sha256Hex(data));
    TempDir dir;
    AssetTests::WriteFile(dir.Path() / "f", data);
    auto digest = HashFile(dir / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->Sha256, Sha256Hex(data));
    EXPECT_EQ(digest->Size, data.size());
    EXPECT_FALSE(HashFile(dir / "missing"));
}

} // namespace
