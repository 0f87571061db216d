/*
 * Parses gettext PO text into a PoFile, collecting problems as errors with line numbers instead of
 * stopping at the first one. Parser::Run passes lines to Line, which picks a handler by first
 * character or keyword. The handlers build up one PoEntry, and _field remembers which string a
 * following quoted line extends. A blank line does not finish an entry; a later comment, msgctxt
 * or msgid does, or the end of the text, and EndEntry then stores or rejects it. QuotePo goes the
 * other way, from plain text to quoted PO strings.
 */
#include "engine/lang/PoFile.h"

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace Engine::Lang
{

namespace
{

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    // Run splits at '\n' alone, so a file with CRLF line ends leaves a '\r' at the end of the
    // line, which is dropped here.
    while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        unsigned int code = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // For C3 A9, extra is 1 and code starts as 3; the loop below then makes (3 << 6) | 0x29 =
        // 0xE9.
        if ((c & 0xE0) == 0xC0)
            extra = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, code = c & 0x07;
        else
            return false;
        // The last byte of the sequence sits at i + extra, so a sequence cut off by the end of the
        // text is refused before the loop reads past it.
        if (i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by extra: the smallest code point that needs that many continuation bytes. C0 80
        // decodes to 0, which is below 0x80, so it is refused as overlong.
        static constexpr unsigned int Smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < Smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one quoted string at the start of `s` (which is trimmed); the error text on failure.
std::optional<std::string> ReadQuoted(std::string_view s, std::string& error)
{
    if (s.empty() || s.front() != '"')
    {
        error = "expected a quoted string";
        return std::nullopt;
    }
    std::string out;
    std::size_t i = 1;
    // Escapes leave i on their last byte, and the loop's own ++i then steps past it.
    for (;; ++i)
    {
        if (i >= s.size())
        {
            error = "the string has no closing quote";
            return std::nullopt;
        }
        const char c = s[i];
        if (c == '"')
            break;
        if (c != '\\')
        {
            out.push_back(c);
            continue;
        }
        if (++i >= s.size())
        {
            error = "the string has no closing quote";
            return std::nullopt;
        }
        const char e = s[i];
        switch (e)
        {
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'a':
            out.push_back('\a');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'v':
            out.push_back('\v');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case '\'':
            out.push_back('\'');
            break;
        case '?':
            out.push_back('?');
            break;
        case 'x':
        {
            int value = 0;
            int digits = 0;
            // Takes at most two digits, so \x414 gives the byte 0x41 followed by the character 4.
            // HexValue returns -1 for anything that is not a hex digit, which ends the loop.
            while (digits < 2 && i + 1 < s.size() && HexValue(s[i + 1]) >= 0)
                value = value * 16 + HexValue(s[++i]), ++digits;
            if (digits == 0)
            {
                error = "\\x without hex digits";
                return std::nullopt;
            }
            out.push_back(static_cast<char>(value));
            break;
        }
        default:
            if (e >= '0' && e <= '7')
            {
                int value = e - '0';
                int digits = 1;
                // The first digit is already in value, so up to two more are read: \101 gives 1,
                // 8, then 65, the letter A.
                while (digits < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7')
                    value = value * 8 + (s[++i] - '0'), ++digits;
                // Three octal digits can exceed one byte: \377 is 255 and fits, \400 is 256 and
                // does not.
                if (value > 0xFF)
                {
                    error = "octal escape above \\377";
                    return std::nullopt;
                }
                out.push_back(static_cast<char>(value));
                break;
            }
            error = std::string("unknown escape \\") + e;
            return std::nullopt;
        }
    }
    if (!Trim(s.substr(i + 1)).empty())
    {
        error = "text after the closing quote";
        return std::nullopt;
    }
    return out;
}

// The string that a line holding just a quoted string would extend. With None, such a line is an
// error.
enum class Field
{
    None,
    Context,
    Id,
    IdPlural,
    String,
};

// Keeps the state of the entry being read from line to line. The _has flags say which keywords it
// has had, and _field says which string is open; they are separate because a blank line, a comment
// or an error closes the string without dropping the entry. An object parses one text, since Run
// moves _file out at the end.
class Parser
{
public:
    explicit Parser(std::string_view fileName) : _fileName(fileName) {}

    PoFile Run(std::string_view text)
    {
        // The UTF-8 byte order mark is not white space to Trim, so left in place it would become
        // part of the first keyword.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        int lineNumber = 0;
        while (!text.empty())
        {
            const std::size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            ++lineNumber;
            Line(line, lineNumber);
        }
        // The last entry has no following line to end it, so it would be lost without this call.
        Finish(lineNumber);
        return std::move(_file);
    }

private:
    void Error(int line, std::string message)
    {
        _file.Errors.push_back({_fileName, line, std::move(message)});
    }

    bool Open() const { return _field != Field::None || _hasContext || _hasId; }

    void Line(std::string_view raw, int line)
    {
        const std::string_view s = Trim(raw);
        if (s.empty())
        {
            // Closes the open string but keeps the entry: a msgid, a blank line and then a msgstr
            // still make one entry.
            _field = Field::None;
            return;
        }
        if (!IsValidUtf8(s))
        {
            Error(line, "the line is not valid UTF-8");
            _field = Field::None;
            return;
        }
        if (s.front() == '#')
        {
            Comment(s, line);
            return;
        }
        if (s.front() == '"')
        {
            Continuation(s, line);
            return;
        }
        // The keyword also ends at a quote, so msgid"text" is read like msgid "text".
        std::size_t keywordEnd = 0;
        while (keywordEnd < s.size() && !IsSpace(s[keywordEnd]) && s[keywordEnd] != '"')
            ++keywordEnd;
        const std::string_view keyword = s.substr(0, keywordEnd);
        const std::string_view rest = Trim(s.substr(keywordEnd));
        std::string error;
        if (keyword == "msgctxt")
            Context(rest, line);
        else if (keyword == "msgid")
            Id(rest, line);
        else if (keyword == "msgid_plural")
            IdPlural(rest, line);
        else if (keyword.starts_with("msgstr"))
            String(keyword, rest, line);
        else
        {
            Error(line, "unknown keyword \"" + std::string(keyword) + "\"");
            _field = Field::None;
        }
    }

    void Comment(std::string_view s, int line)
    {
        // The comments before an entry belong to it: one after a complete entry ends that one.
        if (_hasStrings)
            EndEntry(line);
        _field = Field::None;
        if (!s.starts_with("#,"))
            return; // translator and source comments, references, obsolete entries (#~)
        // The flag is set after EndEntry has run, because its Reset clears _fuzzy and the flag
        // belongs to the entry that follows. A line such as "#, c-format, fuzzy" is split at the
        // commas, and flags other than fuzzy are ignored.
        std::string_view flags = s.substr(2);
        while (!flags.empty())
        {
            const std::size_t comma = flags.find(',');
            if (Trim(flags.substr(0, comma)) == "fuzzy")
                _fuzzy = true;
            flags = comma == std::string_view::npos ? std::string_view() : flags.substr(comma + 1);
        }
    }

    bool Value(std::string_view rest, int line, std::string& into)
    {
        std::string error;
        std::optional<std::string> value = ReadQuoted(rest, error);
        if (!value)
        {
            Error(line, error);
            _field = Field::None;
            return false;
        }
        // Appending lets keyword lines and continuation lines share this method: msgid "" followed
        // by "ab" and "cd" gives "abcd". Nothing is added when ReadQuoted fails.
        into += *value;
        return true;
    }

    void Continuation(std::string_view s, int line)
    {
        std::string* into = nullptr;
        switch (_field)
        {
        case Field::Context:
            into = &_entry.Context;
            break;
        case Field::Id:
            into = &_entry.Id;
            break;
        case Field::IdPlural:
            into = &_entry.IdPlural;
            break;
        case Field::String:
            // Field::String is set only after String has added an element, so back() has something
            // to refer to.
            into = &_entry.Strings.back();
            break;
        case Field::None:
            Error(line, "a string that continues nothing (it needs msgid, msgstr or a string line above)");
            return;
        }
        Value(s, line, *into);
    }

    void Context(std::string_view rest, int line)
    {
        if (_hasStrings)
            EndEntry(line);
        else if (_hasId || _hasContext)
        {
            Error(line,
                  _hasId ? "msgctxt after msgid: the context comes first" : "a second msgctxt in one entry");
            _field = Field::None;
            return;
        }
        _hasContext = true;
        // Tells msgctxt "" apart from no msgctxt at all. EndEntry needs the difference to
        // recognise the header and to build the duplicate key.
        _entry.HasContext = true;
        _entryLine = line;
        _field = Field::Context;
        Value(rest, line, _entry.Context);
    }

    void Id(std::string_view rest, int line)
    {
        if (_hasStrings)
            EndEntry(line);
        else if (_hasId)
        {
            // The message needs _entry.Line, so it is built before Reset. The unfinished entry is
            // dropped together with its context, and this msgid starts a new one.
            Error(line, "msgid without msgstr above it (line " + std::to_string(_entry.Line) + ")");
            Reset();
        }
        _hasId = true;
        _entry.Line = line;
        // With a msgctxt above, _entryLine keeps pointing at that line, where the entry begins.
        if (!_hasContext)
            _entryLine = line;
        _field = Field::Id;
        Value(rest, line, _entry.Id);
    }

    void IdPlural(std::string_view rest, int line)
    {
        // The plural form has to come after msgid, before the first msgstr, and once per entry.
        if (!_hasId || _hasStrings || _hasPlural)
        {
            Error(line, !_hasId ? "msgid_plural without msgid" : "msgid_plural out of place");
            _field = Field::None;
            return;
        }
        _hasPlural = true;
        _field = Field::IdPlural;
        Value(rest, line, _entry.IdPlural);
    }

    void String(std::string_view keyword, std::string_view rest, int line)
    {
        if (!_hasId)
        {
            Error(line, "msgstr without msgid");
            _field = Field::None;
            return;
        }
        // Stays empty for a plain msgstr, which is how the checks below tell the two forms apart.
        std::optional<std::size_t> index;
        if (keyword != "msgstr")
        {
            const std::string_view bracket = keyword.substr(6);
            std::size_t value = 0;
            // Three characters are the least that can hold a digit between brackets, so "[]" is
            // refused, as is any other ending that merely starts with msgstr.
            bool ok = bracket.size() >= 3 && bracket.front() == '[' && bracket.back() == ']';
            for (std::size_t i = 1; ok && i + 1 < bracket.size(); ++i)
            {
                // Testing value before the next digit is added limits the index to four
                // significant digits: in [12345] the 5 arrives when value is 1234, so the keyword
                // is refused long before the number could overflow.
                ok = bracket[i] >= '0' && bracket[i] <= '9' && value < 1000;
                value = value * 10 + static_cast<std::size_t>(bracket[i] - '0');
            }
            if (!ok)
            {
                Error(line, "unknown keyword \"" + std::string(keyword) + "\"");
                _field = Field::None;
                return;
            }
            index = value;
        }
        if (index && !_hasPlural)
        {
            Error(line, "msgstr[" + std::to_string(*index) + "] in an entry without msgid_plural");
            _field = Field::None;
            return;
        }
        if (!index && _hasPlural)
        {
            Error(line, "a plural entry needs msgstr[0], msgstr[1], ... instead of msgstr");
            _field = Field::None;
            return;
        }
        // The number of strings so far is also the next index allowed. After msgstr[0] it is 1, so
        // msgstr[2] is reported as out of order, and for a plain msgstr anything but 0 means a
        // repeat.
        const std::size_t expected = _entry.Strings.size();
        if ((index && *index != expected) || (!index && expected != 0))
        {
            Error(line, index ? "msgstr[" + std::to_string(*index) + "] out of order (msgstr[" +
                                    std::to_string(expected) + "] expected)"
                              : std::string("a second msgstr in one entry"));
            _field = Field::None;
            return;
        }
        _hasStrings = true;
        // The slot is added before its text is read, so a msgstr[0] with a broken string still
        // fills index 0 and a following msgstr[1] is not reported as well.
        _entry.Strings.emplace_back();
        _field = Field::String;
        Value(rest, line, _entry.Strings.back());
    }

    void EndEntry(int line)
    {
        // Callers other than Finish come here with _hasStrings set, which implies _hasId. This
        // branch and the next therefore deal with an entry cut off by the end of the text.
        if (!_hasId)
        {
            if (_hasContext)
                Error(_entryLine, "msgctxt without msgid");
            Reset();
            return;
        }
        if (!_hasStrings)
        {
            Error(_entry.Line, "msgid without msgstr");
            Reset();
            return;
        }
        _entry.Fuzzy = _fuzzy;
        const std::string* bad = nullptr;
        // Line checked the raw bytes, in which an escape such as \xFF is plain ASCII, so the
        // decoded text needs its own check. Doing it on the joined strings accepts a character
        // written as several escapes, such as \xC3\xA9.
        for (const std::string* s : {&_entry.Context, &_entry.Id, &_entry.IdPlural})
            if (!IsValidUtf8(*s))
                bad = s;
        for (const std::string& s : _entry.Strings)
            if (!IsValidUtf8(s))
                bad = &s;
        if (bad)
            Error(_entry.Line, "an escape makes the entry's text invalid UTF-8");
        else if (_entry.Id.empty() && !_entry.HasContext)
        {
            if (_sawHeader)
                Error(_entry.Line, "a second header entry (msgid \"\")");
            _sawHeader = true;
            // Strings has at least one element here, because entries without a msgstr returned
            // above.
            _file.Header = _entry.Strings.front();
        }
        else
        {
            // The leading byte separates an empty context from a missing one: msgctxt "" gives
            // "\x04" and no msgctxt gives an empty string, so the same msgid can appear once under
            // each.
            const auto key =
                std::make_pair(_entry.HasContext ? "\x04" + _entry.Context : std::string(), _entry.Id);
            // emplace leaves an existing key alone, so the first entry is kept and it->second is
            // its line for the message. The key holds copies of the strings, which allows _entry
            // to be moved away afterwards.
            const auto [it, added] = _seen.emplace(key, _entry.Line);
            if (!added)
                Error(_entry.Line,
                      "msgid \"" + _entry.Id + "\" again (first at line " + std::to_string(it->second) + ")");
            else
                _file.Entries.push_back(std::move(_entry));
        }
        (void)line;
        Reset();
    }

    void Reset()
    {
        // Assigning a fresh entry also makes _entry usable again after EndEntry has moved from it.
        // _seen and _sawHeader are left alone because they cover the whole file.
        _entry = PoEntry{};
        _field = Field::None;
        _hasContext = _hasId = _hasPlural = _hasStrings = _fuzzy = false;
    }

    void Finish(int line)
    {
        if (_hasContext || _hasId)
            EndEntry(line);
    }

    std::string _fileName;
    PoFile _file;
    PoEntry _entry;
    Field _field = Field::None;
    int _entryLine = 0;
    bool _hasContext = false;
    bool _hasId = false;
    bool _hasPlural = false;
    bool _hasStrings = false;
    bool _fuzzy = false;
    bool _sawHeader = false;
    std::map<std::pair<std::string, std::string>, int> _seen;
};

} // namespace

const std::string& PoEntry::Translation() const
{
    // Static, so the returned reference stays valid when the entry has no strings. For a plural
    // entry the result is msgstr[0].
    static const std::string none;
    return Strings.empty() ? none : Strings.front();
}

std::string PoError::ToString() const
{
    return File + ":" + std::to_string(Line) + ": " + Message;
}

std::string PoFile::HeaderField(std::string_view name) const
{
    std::string_view rest = Header;
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Splits at the first colon, so a value may contain more of them: "Key: a:b" gives "a:b".
        // The name is compared with its case, the first match wins, and a missing field gives the
        // same empty string as an empty one.
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == name)
            return std::string(Trim(line.substr(colon + 1)));
    }
    return {};
}

PoFile ParsePo(std::string_view text, std::string_view fileName)
{
    return Parser(fileName).Run(text);
}

PoFile LoadPoFile(const std::string& path)
{
    // Binary mode hands the bytes to the parser unchanged on platforms that would otherwise
    // translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        PoFile file;
        file.Errors.push_back({path, 0, "cannot be read"});
        return file;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ParsePo(bytes.str(), path);
}

std::string QuotePo(std::string_view text)
{
    auto quote = [](std::string_view part)
    {
        std::string out = "\"";
        for (const char c : part)
            switch (c)
            {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
            }
        return out + "\"";
    };
    // Text without a line break, or whose only one is its last character, stays on one line; empty
    // text becomes "".
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak == std::string_view::npos || firstBreak + 1 == text.size())
        return quote(text);
    // Longer text starts with an empty string and puts each of its lines in a string below, as
    // continuation lines that the parser joins again. A, a line break and B become "", "A\n" and
    // "B".
    std::string out = "\"\"";
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        // The break stays with the line it ends, so joining the parts restores the text, and a
        // final break leaves no empty part behind.
        const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
        out += "\n" + quote(text.substr(0, take));
        text.remove_prefix(take);
    }
    return out;
}

} // namespace Engine::Lang
