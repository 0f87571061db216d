/*
 * Reads catalog JSON into checked entries, looks them up by reference, address or label, and
 * writes them back as JSON. ParseCatalog has EntryParser check the entries one at a time, then
 * compares them with each other, and builds a Catalog only if the shared error list is still
 * empty. Problems are collected rather than thrown, so one pass can report many. The writer leaves
 * out what the parser would refuse as empty, so the two must change together.
 */
#include "engine/assets/Catalog.h"

#include "engine/assets/Json.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Errors.h"

#include <algorithm>
#include <set>

namespace Engine::Assets
{

using nlohmann::json;

bool CatalogEntry::HasLabel(std::string_view label) const
{
    return std::find(Labels.begin(), Labels.end(), label) != Labels.end();
}

// The maps hold positions in _entries, not pointers, so they stay right when the catalog is copied
// or moved. An empty address means none and isn't indexed, which lets several entries go without
// one.
Catalog::Catalog(std::vector<CatalogEntry> entries) : _entries(std::move(entries))
{
    for (std::size_t i = 0; i < _entries.size(); ++i)
    {
        if (!_byReference.emplace(_entries[i].Reference, i).second)
            throw Core::ArgumentException("Duplicate content reference " + _entries[i].Reference);
        if (!_entries[i].Address.empty() && !_byAddress.emplace(_entries[i].Address, i).second)
            throw Core::ArgumentException("Duplicate content address " + _entries[i].Address);
    }
}

// The pointer leads into _entries, so it must not outlive this catalog's contents.
const CatalogEntry* Catalog::FindByReference(std::string_view reference) const
{
    auto it = _byReference.find(reference);
    return it == _byReference.end() ? nullptr : &_entries[it->second];
}

const CatalogEntry* Catalog::FindByAddress(std::string_view address) const
{
    auto it = _byAddress.find(address);
    return it == _byAddress.end() ? nullptr : &_entries[it->second];
}

// References and addresses are checked for duplicates separately, so one entry's address may equal
// another's reference. The entry with the reference then wins, and the other is reached only by
// its own reference or FindByAddress.
const CatalogEntry* Catalog::Find(std::string_view key) const
{
    if (const CatalogEntry* e = FindByReference(key))
        return e;
    return FindByAddress(key);
}

// Matches come in catalog order, as pointers into _entries with the same lifetime as those from
// FindByReference.
std::vector<const CatalogEntry*> Catalog::EntriesWithLabel(std::string_view label) const
{
    std::vector<const CatalogEntry*> result;
    for (const CatalogEntry& e : _entries)
        if (e.HasLabel(label))
            result.push_back(&e);
    return result;
}

std::vector<std::string> Catalog::Labels() const
{
    // The set drops repeats and sorts, so the result doesn't depend on the order of the entries.
    std::set<std::string> labels;
    for (const CatalogEntry& e : _entries)
        labels.insert(e.Labels.begin(), e.Labels.end());
    return {labels.begin(), labels.end()};
}

std::optional<std::string> CheckContentPath(std::string_view path)
{
    if (path.empty())
        return "empty path";
    if (path.size() > 1024)
        return "path longer than 1024 bytes";
    if (path.front() == '/')
        return "absolute path";
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they
    // would count as below 0x20 and be refused as control characters.
    for (unsigned char c : path)
    {
        if (c == 0)
            return "NUL character in path";
        if (c == '\\')
            return "backslash in path";
        if (c < 0x20 || c == 0x7f)
            return "control character in path";
        if (c == ':')
            return "':' in path (drive or URL syntax)";
        if (c == '%' || c == '?' || c == '#')
            return std::string("'") + static_cast<char>(c) + "' in path (URL syntax)";
    }
    std::size_t start = 0;
    // The bound is <= on purpose. For "a/" the second round starts at 2, the size of the path,
    // finds an empty segment and refuses the trailing slash; with < the loop would end first and
    // accept it.
    while (start <= path.size())
    {
        std::size_t slash = path.find('/', start);
        std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (segment.empty())
            return "empty path segment";
        if (segment == "..")
            return "'..' in path";
        if (segment == ".")
            return "'.' segment in path";
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> CheckId(std::string_view id, std::string_view what)
{
    if (id.empty())
        return "empty " + std::string(what);
    if (id.size() > 200)
        return std::string(what) + " longer than 200 characters";
    // The lower bound includes 0x20, so a space fails with the control characters, and the upper
    // one turns away DEL and all non-ASCII bytes.
    for (unsigned char c : id)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return std::string(what) + " may only hold printable ASCII without spaces, quotes or backslashes";
    return std::nullopt;
}

namespace
{

// Checks one object at a time and appends what it finds to the caller's list. It holds references
// only, so the file name and the list must outlive it.
struct EntryParser
{
    const std::string& File;
    ContentErrors& Errors;

    void Fail(const std::string& path, std::string message)
    {
        Errors.push_back({File, path, std::move(message)});
    }

    // A missing key is reported at the object's own path, because there is no member to point at.
    // A null value counts as present and is left to the caller's type check, so "address": null is
    // an error although the key is optional.
    const json* Member(const json& object, const char* key, const std::string& path, bool required)
    {
        auto it = object.find(key);
        if (it == object.end())
        {
            if (required)
                Fail(path, std::string("missing \"") + key + "\"");
            return nullptr;
        }
        return &*it;
    }

    // Nothing comes back both for an absent key and for a wrong type; only the error list tells
    // them apart.
    std::optional<std::string> String(const json& object, const char* key, const std::string& path,
                                      bool required)
    {
        const json* value = Member(object, key, path, required);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
        {
            Fail(path + "/" + key, "expected a string, got " + JsonTypeName(*value));
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    // Goes on after a problem, so an entry with a bad digest and an unknown type reports both at
    // once. Fields may hold refused values meanwhile; the check at the end keeps such an entry
    // from getting out.
    std::optional<CatalogEntry> Entry(const json& item, const std::string& path)
    {
        if (!item.is_object())
        {
            Fail(path, "expected an object, got " + JsonTypeName(item));
            return std::nullopt;
        }
        // The list is shared by the whole document, so this entry's success is judged by growth,
        // not by emptiness: an error in entry 0 must not reject entry 1.
        const std::size_t errorsBefore = Errors.size();
        static const std::set<std::string> known = {"reference", "address", "type",  "file",
                                                    "size",      "sha256",  "labels"};
        for (auto it = item.begin(); it != item.end(); ++it)
            if (!known.count(it.key()))
                Fail(path + JsonPointerSegment(it.key()), "unknown key \"" + it.key() + "\"");

        CatalogEntry entry;
        if (auto reference = String(item, "reference", path, true))
        {
            if (auto problem = CheckId(*reference, "reference"))
                Fail(path + "/reference", *problem);
            entry.Reference = *reference;
        }
        if (auto address = String(item, "address", path, false))
        {
            // Leaving the key out is how an entry has no address; an empty string is refused here,
            // because an empty Address would look the same as a missing one.
            if (address->empty() || address->size() > 256)
                Fail(path + "/address", "address must hold 1 to 256 characters");
            else if (std::any_of(address->begin(), address->end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
                Fail(path + "/address", "control character in address");
            entry.Address = *address;
        }
        if (auto type = String(item, "type", path, true))
        {
            if (auto parsed = ParseAssetType(*type))
                entry.Type = *parsed;
            else
                Fail(path + "/type", "unknown asset type \"" + *type + "\"");
        }
        if (auto file = String(item, "file", path, true))
        {
            if (auto problem = CheckContentPath(*file))
                Fail(path + "/file", "unsafe path: " + *problem);
            entry.File = *file;
        }
        if (const json* size = Member(item, "size", path, true))
        {
            // The order of these tests matters. The JSON library stores whole numbers from 0 up as
            // unsigned, and is_number_integer is true for signed and unsigned alike. So -5 reaches
            // the negative branch, 68719476737 is one byte over the limit and reaches the third,
            // and 12.5 or "12" falls through to the last.
            if (size->is_number_unsigned() && size->get<std::uint64_t>() <= MaxEntrySize)
                entry.Size = size->get<std::uint64_t>();
            else if (size->is_number_integer() && !size->is_number_unsigned())
                Fail(path + "/size", "negative size");
            else if (size->is_number_unsigned())
                Fail(path + "/size", "size above the limit of " + std::to_string(MaxEntrySize) + " bytes");
            else
                Fail(path + "/size", "expected a whole number of bytes, got " + JsonTypeName(*size));
        }
        if (auto sha = String(item, "sha256", path, true))
        {
            if (!IsSha256Hex(*sha))
                Fail(path + "/sha256", "sha256 must be 64 lowercase hex digits");
            entry.Sha256 = *sha;
        }
        if (const json* labels = Member(item, "labels", path, false))
        {
            if (!labels->is_array())
                Fail(path + "/labels", "expected an array, got " + JsonTypeName(*labels));
            else
                for (std::size_t i = 0; i < labels->size(); ++i)
                {
                    const json& label = (*labels)[i];
                    std::string at = path + "/labels/" + std::to_string(i);
                    if (!label.is_string())
                    {
                        Fail(at, "expected a string, got " + JsonTypeName(label));
                        continue;
                    }
                    // The label is compared with those already accepted from this array, so in
                    // ["a", "b", "a"] the error points at /labels/2.
                    std::string text = label.get<std::string>();
                    if (auto problem = CheckId(text, "label"))
                        Fail(at, *problem);
                    else if (entry.HasLabel(text))
                        Fail(at, "label \"" + text + "\" given twice");
                    else
                        entry.Labels.push_back(text);
                }
        }
        // Any error added since errorsBefore drops the entry, even one for an unknown key.
        if (Errors.size() != errorsBefore)
            return std::nullopt;
        return entry;
    }
};

} // namespace

CatalogParseResult ParseCatalog(std::string_view text, const std::string& sourceName)
{
    CatalogParseResult result;
    std::optional<json> document = ParseJsonText(text, sourceName, 16, result.Errors);
    if (!document)
        return result;
    // The parser writes straight into result.Errors, so no errors need merging afterwards.
    EntryParser parser{sourceName, result.Errors};
    if (!document->is_object())
    {
        parser.Fail("", "expected an object, got " + JsonTypeName(*document));
        return result;
    }
    // "$schema" is accepted and otherwise ignored; any other stray key is an error, which catches
    // misspellings.
    for (auto it = document->begin(); it != document->end(); ++it)
        if (it.key() != "version" && it.key() != "entries" && it.key() != "$schema" && it.key() != "title")
            parser.Fail(JsonPointerSegment(it.key()), "unknown key \"" + it.key() + "\"");
    const json* version = parser.Member(*document, "version", "", true);
    // A missing version was already reported by Member, so only a present one is tested. It must
    // be a JSON integer: 1.0 and "1" are refused as well as 2.
    if (version && !(version->is_number_integer() && version->get<long long>() == 1))
        parser.Fail("/version", "unsupported catalog version (this player reads version 1)");
    std::string title;
    if (const json* value = parser.Member(*document, "title", "", false))
    {
        // is_string has to come first, because get_ref throws on another type. The length counts
        // bytes, so a title in accented letters reaches 200 sooner than its characters suggest.
        const bool line =
            value->is_string() && !value->get_ref<const std::string&>().empty() &&
            value->get_ref<const std::string&>().size() <= 200 &&
            std::none_of(value->get_ref<const std::string&>().begin(),
                         value->get_ref<const std::string&>().end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (line)
            title = value->get<std::string>();
        else
            parser.Fail("/title", "expected one line of 1 to 200 bytes");
    }
    const json* entries = parser.Member(*document, "entries", "", true);
    if (!entries)
        return result;
    if (!entries->is_array())
    {
        parser.Fail("/entries", "expected an array, got " + JsonTypeName(*entries));
        return result;
    }

    std::vector<CatalogEntry> parsed;
    // These maps compare entries with each other. An entry that failed its own checks never gets
    // into them, so a duplicate of it is reported only once it has been corrected.
    std::map<std::string, std::size_t> references;
    std::map<std::string, std::size_t> addresses;
    std::map<std::string, std::string> digestOfFile;
    std::map<std::string, std::uint64_t> sizeOfDigest;
    for (std::size_t i = 0; i < entries->size(); ++i)
    {
        std::string path = "/entries/" + std::to_string(i);
        std::optional<CatalogEntry> entry = parser.Entry((*entries)[i], path);
        if (!entry)
            continue;
        // emplace leaves an existing value alone, so the map keeps the first index. If entries 0
        // and 3 share a reference, the error stands at /entries/3/reference and names /entries/0.
        if (auto [it, fresh] = references.emplace(entry->Reference, i); !fresh)
            parser.Fail(path + "/reference", "duplicate reference \"" + entry->Reference +
                                                 "\" (first at /entries/" + std::to_string(it->second) + ")");
        if (!entry->Address.empty())
            if (auto [it, fresh] = addresses.emplace(entry->Address, i); !fresh)
                parser.Fail(path + "/address", "duplicate address \"" + entry->Address +
                                                   "\" (first at /entries/" + std::to_string(it->second) +
                                                   ")");
        // One file may be listed under several references, provided its digest is the same each
        // time.
        if (auto [it, fresh] = digestOfFile.emplace(entry->File, entry->Sha256);
            !fresh && it->second != entry->Sha256)
            parser.Fail(path + "/sha256",
                        "file \"" + entry->File + "\" is listed with two different digests");
        // The cache stores files by digest: one digest must mean one size.
        if (auto [it, fresh] = sizeOfDigest.emplace(entry->Sha256, entry->Size);
            !fresh && it->second != entry->Size)
            parser.Fail(path + "/size", "digest listed with two different sizes");
        parsed.push_back(std::move(*entry));
    }
    // The Catalog constructor throws on duplicates, but those have been recorded as errors by now,
    // so it runs only on entries that passed.
    if (result.Errors.empty())
    {
        result.Value = Catalog(std::move(parsed));
        result.Value->SetTitle(std::move(title));
    }
    return result;
}

CatalogParseResult LoadCatalogFile(const std::string& path)
{
    std::string error;
    std::optional<std::string> text = ReadTextFile(path, &error);
    if (!text)
    {
        CatalogParseResult result;
        // A file that can't be read gives the same kind of result as one that can't be parsed,
        // with an empty JSON path for the file as a whole.
        result.Errors.push_back({path, "", error});
        return result;
    }
    return ParseCatalog(*text, path);
}

std::string WriteCatalogJson(const Catalog& catalog)
{
    return WriteCatalogJson(catalog.Entries(), 2, catalog.Title());
}

std::string WriteCatalogJson(const std::vector<CatalogEntry>& catalogEntries, int indent,
                             const std::string& title)
{
    json entries = json::array();
    for (const CatalogEntry& e : catalogEntries)
    {
        json item;
        item["reference"] = e.Reference;
        // The parser refuses an empty address, so it is left out rather than written as "". The
        // title below is treated alike, while labels are written even when the list is empty.
        if (!e.Address.empty())
            item["address"] = e.Address;
        item["type"] = std::string(AssetTypeName(e.Type));
        item["file"] = e.File;
        item["size"] = e.Size;
        item["sha256"] = e.Sha256;
        item["labels"] = e.Labels;
        entries.push_back(std::move(item));
    }
    json document;
    document["version"] = 1;
    if (!title.empty())
        document["title"] = title;
    document["entries"] = std::move(entries);
    return document.dump(indent) + "\n";
}

} // namespace Engine::Assets
