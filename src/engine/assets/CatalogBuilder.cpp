/*
 * Builds a catalog from a content folder and writes it to disk. BuildCatalog lists the files and
 * sorts them, then derives an entry for each from its path, its sidecar and its digest. Once all
 * sounds are known, captions take over their names and labels. The result is then written as JSON
 * and parsed again, and that parsed catalog is what the caller gets. Errors gather along the way,
 * so a bad sidecar doesn't hide problems in later files.
 */
#include "engine/assets/CatalogBuilder.h"

#include "engine/assets/Json.h"
#include "engine/assets/Sha256.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace Engine::Assets
{

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
bool EndsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string text)
{
    // tolower needs a value in the unsigned char range; passing it a negative char from a UTF-8
    // name would be undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "chapter1/intro.timeline.json" -> "chapter1/intro"
std::string WithoutExtensions(const std::string& relative)
{
    std::size_t slash = relative.rfind('/');
    // The search starts after the last slash, so dots in folder names don't count:
    // "v1.2/intro.scene.json" becomes "v1.2/intro".
    std::size_t dot = relative.find('.', slash == std::string::npos ? 0 : slash + 1);
    // A name that begins with a dot is kept whole, since cutting there would leave no name at all.
    if (dot == std::string::npos || dot == (slash == std::string::npos ? 0 : slash + 1))
        return relative;
    return relative.substr(0, dot);
}

// A sound's captions are found by the sound's reference (see CaptionsReferenceOf), so a
// captions file takes the reference of the sound of its name in its folder
// ("audio/vo.sk.vtt" beside "audio/vo.wav" pinned as "c1-vo": "c1-vo.vtt") and the sound's
// labels, so the two download together; what its own sidecar pins stays.
void FollowSound(const std::vector<CatalogEntry>& entries, CatalogEntry& captions, const AssetSidecar& pinned)
{
    // For "audio/vo.sk.vtt" the stem is "audio/vo". Two caption files with one stem get the same
    // reference, so at least one needs a sidecar to pin its own or the final check refuses both as
    // duplicates.
    const std::string stem = WithoutExtensions(captions.File);
    const CatalogEntry* sound = nullptr;
    for (const CatalogEntry& entry : entries)
        if (entry.Type == AssetType::AudioClip && WithoutExtensions(entry.File) == stem)
        {
            // The first match wins. Entries are in path order, so "vo.mp3" is chosen over
            // "vo.wav".
            sound = &entry;
            break;
        }
    if (!pinned.Reference)
        captions.Reference = CaptionsReferenceOf(sound ? sound->Reference : stem);
    // The default address (the path without extensions) is the sound's own.
    if (!pinned.Address)
        captions.Address = captions.Reference;
    // The sound's labels replace those the captions had. They already include the build's extra
    // labels, because this runs after every entry is complete.
    if (sound && !pinned.Labels)
        captions.Labels = sound->Labels;
}

std::optional<AssetSidecar> ReadSidecar(const fs::path& path, const std::string& shownName,
                                        ContentErrors& errors)
{
    std::string error;
    std::optional<std::string> text = ReadTextFile(path.string(), &error);
    if (!text)
    {
        errors.push_back({shownName, "", error});
        return std::nullopt;
    }
    return ParseSidecar(*text, shownName, errors);
}
} // namespace

std::optional<AssetSidecar> ParseSidecar(std::string_view text, const std::string& shownName,
                                         ContentErrors& errors)
{
    std::optional<json> document = ParseJsonText(text, shownName, 8, errors);
    if (!document)
        return std::nullopt;
    if (!document->is_object())
    {
        errors.push_back({shownName, "", "expected an object"});
        return std::nullopt;
    }
    // An unset field means the sidecar pins nothing there. That differs from an empty one:
    // "labels": [] is set, and removes the label taken from the top folder. Ids aren't checked
    // here; the parse at the end of BuildCatalog does that.
    AssetSidecar sidecar;
    const std::size_t before = errors.size();
    for (auto it = document->begin(); it != document->end(); ++it)
    {
        const std::string at = JsonPointerSegment(it.key());
        if (it.key() == "reference" || it.key() == "address" || it.key() == "type")
        {
            if (!it->is_string())
            {
                errors.push_back({shownName, at, "expected a string"});
                continue;
            }
            std::string value = it->get<std::string>();
            if (it.key() == "reference")
                sidecar.Reference = value;
            else if (it.key() == "address")
                sidecar.Address = value;
            else if (auto type = ParseAssetType(value))
                sidecar.Type = type;
            else
                errors.push_back({shownName, at, "unknown asset type \"" + value + "\""});
        }
        else if (it.key() == "labels")
        {
            // Each element is tested first because the conversion to strings below would throw on
            // a number or null.
            if (!it->is_array() ||
                !std::all_of(it->begin(), it->end(), [](const json& l) { return l.is_string(); }))
            {
                errors.push_back({shownName, at, "expected an array of strings"});
                continue;
            }
            sidecar.Labels = it->get<std::vector<std::string>>();
        }
        else
            errors.push_back({shownName, at, "unknown key \"" + it.key() + "\""});
    }
    if (errors.size() != before)
        return std::nullopt;
    return sidecar;
}

std::optional<AssetType> AssetTypeForFile(const std::string& relativePath)
{
    // Matching ignores ASCII case, so "INTRO.PNG" is a texture too.
    const std::string name = Lower(relativePath);
    struct Rule
    {
        std::string_view Suffix;
        AssetType Type;
    };
    // The first matching suffix decides, so a longer one must stand before its own ending:
    // "hero.sprite.png" also ends in ".png" and would become a texture if that rule came first.
    static const Rule rules[] = {
        {".timeline.json", AssetType::Timeline},
        {".scene.json", AssetType::Scene},
        {".template.json", AssetType::ObjectTemplate},
        {".story.json", AssetType::StoryGraph},
        {".sprite.png", AssetType::Sprite},
        {".png", AssetType::Texture},
        {".mp4", AssetType::VideoClip},
        {".webm", AssetType::VideoClip},
        {".mkv", AssetType::VideoClip},
        {".mov", AssetType::VideoClip},
        {".wav", AssetType::AudioClip},
        {".ogg", AssetType::AudioClip},
        {".mp3", AssetType::AudioClip},
        {".flac", AssetType::AudioClip},
        {".ttf", AssetType::Font},
        {".otf", AssetType::Font},
        {".po", AssetType::TextTable},
        {".vtt", AssetType::Captions},
    };
    for (const Rule& rule : rules)
        if (EndsWith(name, rule.Suffix))
            return rule.Type;
    // The story a content folder plays is read by name; it is checked like every other file.
    if (name == "story.json" || EndsWith(name, "/story.json"))
        return AssetType::StoryGraph;
    // Nothing here means the file is no asset; BuildCatalog lists it as skipped rather than
    // failing.
    return std::nullopt;
}

CatalogBuildResult BuildCatalog(const std::string& folder, const CatalogBuildOptions& options,
                                const CatalogProgressCallback& progress)
{
    CatalogBuildResult result;
    std::error_code ec;
    const fs::path root = fs::path(folder);
    if (!fs::is_directory(root, ec))
    {
        result.Errors.push_back({folder, "", "not a folder"});
        return result;
    }

    struct Pending
    {
        std::string Relative;
        fs::path Path;
        AssetType Type;
        std::uint64_t Size;
    };
    std::vector<Pending> files;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec)
    {
        result.Errors.push_back({folder, "", "cannot list: " + ec.message()});
        return result;
    }
    for (; it != end; it.increment(ec))
    {
        if (ec)
        {
            result.Errors.push_back({folder, "", "cannot list: " + ec.message()});
            return result;
        }
        const fs::directory_entry& entry = *it;
        const std::string relative = fs::relative(entry.path(), root, ec).generic_string();
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink(ec))
        {
            // A link could point outside the content folder: never follow or list it.
            result.Skipped.push_back(relative + " (symbolic link)");
            if (entry.is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // A hidden folder isn't entered, so it adds one line to Skipped however much it holds.
        if (!name.empty() && name.front() == '.')
        {
            if (entry.is_directory(ec))
                it.disable_recursion_pending();
            result.Skipped.push_back(relative + " (hidden)");
            continue;
        }
        if (!entry.is_regular_file(ec))
            continue;
        // Sidecars and ignored names are passed over without a Skipped line. The comparison uses
        // the bare file name, so an ignored name applies at any depth.
        if (EndsWith(name, ".meta.json") || std::find(options.IgnoreNames.begin(), options.IgnoreNames.end(),
                                                      name) != options.IgnoreNames.end())
            continue;
        std::optional<AssetType> type = AssetTypeForFile(relative);
        if (!type)
        {
            result.Skipped.push_back(relative + " (not an asset type)");
            continue;
        }
        // This size only feeds the progress total; the catalog's size comes from the hashing
        // below.
        files.push_back({relative, entry.path(), *type, static_cast<std::uint64_t>(entry.file_size(ec))});
    }
    // Directory order is the file system's; a catalog should not change when nothing else did.
    std::sort(files.begin(), files.end(),
              [](const Pending& a, const Pending& b) { return a.Relative < b.Relative; });

    CatalogBuildProgress state;
    state.FilesTotal = files.size();
    for (const Pending& f : files)
        state.BytesTotal += f.Size;

    std::vector<CatalogEntry> entries;
    // Captions whose sidecar pins no reference or labels: they follow the sound beside them.
    std::vector<std::pair<std::size_t, AssetSidecar>> captions;
    for (const Pending& f : files)
    {
        state.CurrentFile = f.Relative;
        if (progress)
            progress(state);
        CatalogEntry entry;
        entry.File = f.Relative;
        entry.Type = f.Type;
        entry.Reference = WithoutExtensions(f.Relative);
        entry.Address = entry.Reference;
        // The first slash marks the top folder: "chapter1/audio/vo.wav" is labelled "chapter1",
        // and a file directly in the root gets no such label.
        std::size_t slash = f.Relative.find('/');
        if (options.LabelByTopFolder && slash != std::string::npos)
            entry.Labels.push_back(f.Relative.substr(0, slash));
        fs::path sidecarPath = f.Path;
        // += appends to the name itself, giving "vo.wav.meta.json"; /= would look inside a folder
        // called "vo.wav".
        sidecarPath += ".meta.json";
        AssetSidecar pinned;
        if (fs::exists(sidecarPath, ec))
        {
            std::optional<AssetSidecar> sidecar =
                ReadSidecar(sidecarPath, f.Relative + ".meta.json", result.Errors);
            if (sidecar)
            {
                pinned = *sidecar;
                if (sidecar->Reference)
                    entry.Reference = *sidecar->Reference;
                if (sidecar->Address)
                    entry.Address = *sidecar->Address;
                if (sidecar->Type)
                    entry.Type = *sidecar->Type;
                if (sidecar->Labels)
                    entry.Labels = *sidecar->Labels;
            }
        }
        // Extra labels are added even to pinned ones. The test for presence is needed because the
        // parser refuses a label given twice.
        for (const std::string& label : options.ExtraLabels)
            if (!entry.HasLabel(label))
                entry.Labels.push_back(label);

        const std::uint64_t doneBefore = state.BytesDone;
        std::string error;
        std::optional<FileDigest> digest = HashFile(f.Path.string(), &error,
                                                    [&](std::uint64_t n)
                                                    {
                                                        state.BytesDone += n;
                                                        if (progress)
                                                            progress(state);
                                                    });
        // Sets the count to the listed size whatever was actually read, so the total still comes
        // out even. With 500 done and a 200-byte file that fails after 50, it goes from 550 to
        // 700.
        state.BytesDone = doneBefore + f.Size;
        ++state.FilesDone;
        if (!digest)
        {
            result.Errors.push_back({f.Relative, "", "cannot read: " + error});
            continue;
        }
        entry.Size = digest->Size;
        entry.Sha256 = digest->Sha256;
        // The type is read after the sidecar had its say. An index is stored, not a pointer,
        // because entries may reallocate as it grows.
        if (entry.Type == AssetType::Captions)
            captions.emplace_back(entries.size(), pinned);
        entries.push_back(std::move(entry));
    }
    // This needs a second pass: "audio/vo.sk.vtt" sorts before "audio/vo.wav", so the sound's
    // entry didn't exist when the captions were read.
    for (auto& [index, pin] : captions)
        FollowSound(entries, entries[index], pin);
    state.CurrentFile.clear();
    if (progress)
        progress(state);
    // Following captions and the last progress call happen even after errors, but no catalog is
    // made from an incomplete list.
    if (!result.Errors.empty())
        return result;

    // The same checks a player runs when it loads the catalog, so a built catalog always loads.
    std::string serialized;
    try
    {
        serialized = WriteCatalogJson(entries, -1, options.Title);
    }
    catch (const json::exception&)
    {
        result.Errors.push_back({folder, "", "a file name is not valid UTF-8"});
        return result;
    }
    // This is where clashes between files surface. "intro.png" and "intro.wav" both get the
    // reference "intro", which only a sidecar can separate.
    CatalogParseResult check = ParseCatalog(serialized, folder);
    if (!check.Ok())
    {
        // Point at files rather than at the catalog the author has not seen.
        const std::string prefix = "/entries/";
        for (ContentError& e : check.Errors)
        {
            if (e.JsonPath.rfind(prefix, 0) == 0)
            {
                // For "/entries/12/reference" stoul stops at the slash and gives 12, and rest
                // keeps "/reference". The index fits entries because they were written in that
                // order.
                std::size_t index = std::stoul(e.JsonPath.substr(prefix.size()));
                std::size_t rest = e.JsonPath.find('/', prefix.size());
                if (index < entries.size())
                    e.File = entries[index].File;
                e.JsonPath = rest == std::string::npos ? "" : e.JsonPath.substr(rest);
            }
            result.Errors.push_back(std::move(e));
        }
        return result;
    }
    result.Value = std::move(check.Value);
    return result;
}

bool WriteCatalogFile(const Catalog& catalog, const std::string& path, std::string* error)
{
    // The temporary file lies beside the target, so the rename stays within one file system and
    // readers never see a half-written catalog. The process id keeps two builds from sharing it.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << WriteCatalogJson(catalog);
        // Output may still be buffered, so a full disk might show only after the flush; testing
        // the stream before it could miss the failure.
        out.flush();
        if (!out)
        {
            if (error)
                *error = "cannot write " + temporary;
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec)
    {
        if (error)
            *error = "cannot replace " + path + ": " + ec.message();
        // ec is reused here, which is fine only because the message was built from it first.
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace Engine::Assets
