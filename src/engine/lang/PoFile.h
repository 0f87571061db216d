#pragma once
// The translators' format (gettext PO): entries of msgctxt, msgid, msgid_plural and msgstr or
// msgstr[N], each a quoted string that may go on over several quoted lines, with C escapes;
// comment lines (#, #., #:, #,) around them. Obsolete entries (#~) are skipped, fuzzy ones
// (#, fuzzy) kept but marked. Reading never throws: every fault is an error with the file and
// line, and a file with any error is one no caller should use.
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Lang
{

struct PoEntry
{
    std::string Context; // msgctxt; empty when the entry has none
    bool HasContext = false;
    std::string Id;
    std::string IdPlural;
    std::vector<std::string> Strings; // msgstr, or msgstr[0], msgstr[1], ...
    bool Fuzzy = false;
    int Line = 0; // where the entry's msgid stands

    // The translation to show: msgstr (msgstr[0] of a plural entry); empty when untranslated.
    const std::string& Translation() const;
};

struct PoError
{
    std::string File;
    int Line = 0;
    std::string Message;
    std::string ToString() const; // "file:line: message"
};

struct PoFile
{
    std::vector<PoEntry> Entries; // without the header entry (msgid "")
    std::string Header;           // the header entry's msgstr: "Language: en\n..."
    std::vector<PoError> Errors;
    bool Ok() const { return Errors.empty(); }

    // A header field such as "Language" or "Plural-Forms"; empty when absent.
    std::string HeaderField(std::string_view name) const;
};

PoFile ParsePo(std::string_view text, std::string_view fileName);
PoFile LoadPoFile(const std::string& path);

// The PO form of a string: quoted, with \\, \", \n, \t, \r escaped; a text with line breaks
// is written as "" followed by one quoted line per line, the way translators' tools do.
std::string QuotePo(std::string_view text);

} // namespace Engine::Lang
