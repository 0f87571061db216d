/*
 * Turns WebVTT text into a CaptionTrack and finds the cue for a given time. ParseWebVtt checks the
 * size and encoding of the whole text, splits it into lines and walks them block by block with one
 * index, giving up at the first fault with its line number. Its timestamp and space helpers take
 * what they read off the front of a string_view, so successive calls work through a timing line.
 * The asset decoder runs the same parser and throws its error.
 */
#include "engine/media/Captions.h"

#include "engine/assets/AssetSystem.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace Engine::Media
{

const CaptionCue* CaptionTrack::CueAt(float seconds) const
{
    const CaptionCue* found = nullptr;
    for (const CaptionCue& cue : _cues)
    {
        // Cues are in start order, so none after this one can hold the time. Start is inclusive
        // and End exclusive, and a later match replaces an earlier one: with cues 1 to 5 and 3 to
        // 4, time 3.5 finds the second and 4.0 the first again.
        if (cue.Start > seconds)
            break;
        if (seconds < cue.End)
            found = &cue;
    }
    return found;
}

float CaptionTrack::End() const
{
    // The last cue need not end last: cues 0 to 10 and 2 to 3 give 10. An empty track gives 0.
    float end = 0.0f;
    for (const CaptionCue& cue : _cues)
        end = std::max(end, cue.End);
    return end;
}

namespace
{

// The lines are views into the given text, which must outlive them. A final line break adds no
// empty line: "a\n" gives one line, "a\n\n" gives two.
struct Lines
{
    // Splits at LF, CR LF or a lone CR, as WebVTT does.
    explicit Lines(std::string_view text)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n' || text[i] == '\r')
            {
                All.push_back(text.substr(start, i - start));
                // CR LF is one break; counted as two it would put a blank line after each line and
                // so end every block early.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
        if (start < text.size())
            All.push_back(text.substr(start));
    }
    std::vector<std::string_view> All;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whole UTF-8 sequences, no overlong forms or surrogates; no control characters but tab.
std::optional<std::string> CheckText(std::string_view text)
{
    // The result is the reason for the first fault, so an empty optional means the text passed.
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
                return "a control character (byte " + std::to_string(c) + ")";
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t code = 0;
        // The high bits of the lead byte give the sequence length, and its low bits are the top of
        // the code point. A stray continuation byte matches none of the three patterns.
        if ((c & 0xe0) == 0xc0)
            length = 2, code = c & 0x1f;
        else if ((c & 0xf0) == 0xe0)
            length = 3, code = c & 0x0f;
        else if ((c & 0xf8) == 0xf0)
            length = 4, code = c & 0x07;
        else
            return std::string("text that is not UTF-8");
        // Must come before the loop below, which reads length - 1 bytes past the lead byte.
        if (i + static_cast<std::size_t>(length) > text.size())
            return std::string("text that is not UTF-8 (a cut sequence)");
        for (int k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0) != 0x80)
                return std::string("text that is not UTF-8");
            code = (code << 6) | (next & 0x3f);
        }
        // The smallest code point for each length, indexed by the length itself; entries 0 and 1
        // only fill the front. The bytes C0 80 decode to 0, which is below 0x80, so they are
        // refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return std::string("text that is not UTF-8");
        i += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// [hh:]mm:ss.ttt with two-digit minutes and seconds below 60 and three fraction digits.
std::optional<double> ParseTimestamp(std::string_view& in)
{
    // Consumes the timestamp from the front of the view; on failure the view may be left partly
    // consumed. "01:02:03.500" fills the fields with 1, 2 and 3 and gives 3600 + 120 + 3 + 0.5 =
    // 3723.5.
    std::uint64_t fields[3] = {};
    int count = 0;
    int firstDigits = 0;
    for (;;)
    {
        int digits = 0;
        std::uint64_t value = 0;
        while (!in.empty() && IsDigit(in.front()))
        {
            // Six digits at most keeps both the field and the sum in seconds far from overflow.
            if (++digits > 6)
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(in.front() - '0');
            in.remove_prefix(1);
        }
        // A count of 3 here means a fourth field was read; refusing it keeps the write below
        // inside the array.
        if (digits == 0 || count == 3)
            return std::nullopt;
        if (count == 0)
            firstDigits = digits;
        else if (digits != 2)
            return std::nullopt;
        fields[count++] = value;
        if (in.empty() || in.front() != ':')
            break;
        in.remove_prefix(1);
    }
    // Two fields are mm:ss, so the first needs exactly two digits; with three, the first is hours
    // and may have two to six.
    if (count < 2 || (count == 2 && firstDigits != 2) || (count == 3 && firstDigits < 2))
        return std::nullopt;
    if (in.size() < 4 || in.front() != '.' || !IsDigit(in[1]) || !IsDigit(in[2]) || !IsDigit(in[3]))
        return std::nullopt;
    const double millis = (in[1] - '0') * 100 + (in[2] - '0') * 10 + (in[3] - '0');
    // Takes the point and three digits. A fourth digit stays in the view, where the caller finds
    // it in place of the arrow, a space or the line's end and refuses the line.
    in.remove_prefix(4);
    const std::uint64_t hours = count == 3 ? fields[0] : 0;
    // Counted from the end, so minutes and seconds are found with or without an hours field.
    const std::uint64_t minutes = fields[count - 2];
    const std::uint64_t seconds = fields[count - 1];
    if (minutes > 59 || seconds > 59)
        return std::nullopt;
    return static_cast<double>(hours * 3600 + minutes * 60 + seconds) + millis / 1000.0;
}

void SkipSpaces(std::string_view& in)
{
    while (!in.empty() && (in.front() == ' ' || in.front() == '\t'))
        in.remove_prefix(1);
}

// Expects a code point no higher than 0x10FFFF; CharacterReference replaces anything beyond that
// before it gets here. 0x10D becomes the two bytes C4 8D.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// A character reference at the start of `in` ("&amp;", "&#269;", "&#x10D;"), or none: an
// unknown one stays as it was written.
std::optional<std::uint32_t> CharacterReference(std::string_view in, std::size_t& length)
{
    static const struct
    {
        std::string_view Name;
        std::uint32_t Code;
    } named[] = {{"&amp;", '&'},   {"&lt;", '<'},    {"&gt;", '>'},     {"&quot;", '"'},
                 {"&apos;", '\''}, {"&nbsp;", 0xa0}, {"&lrm;", 0x200e}, {"&rlm;", 0x200f}};
    for (const auto& entry : named)
        if (in.starts_with(entry.Name))
        {
            length = entry.Name.size();
            return entry.Code;
        }
    if (!in.starts_with("&#"))
        return std::nullopt;
    std::size_t i = 2;
    const bool hex = i < in.size() && (in[i] == 'x' || in[i] == 'X');
    // Steps over the x if there is one, so digits begin at index 3 for hex and 2 for decimal.
    i += hex;
    std::uint32_t code = 0;
    const std::size_t first = i;
    // Seven digits fit in 32 bits even in hex (0xFFFFFFF). With more, the loop stops on a digit
    // instead of the semicolon, and the reference stays as written.
    while (i < in.size() && i - first < 7)
    {
        const char c = in[i];
        int digit = -1;
        if (IsDigit(c))
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        ++i;
    }
    if (i == first || i >= in.size() || in[i] != ';')
        return std::nullopt;
    // A reference to no character, a control character or half a surrogate pair shows nothing
    // sensible: the replacement character instead.
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code < 0x20 ||
        (code >= 0x7f && code < 0xa0))
        code = 0xfffd;
    // Counts the semicolon too: for "&#269;" i is 5 and the length 6.
    length = i + 1;
    return code;
}

// Plain text of a cue line: tags (<i>, <v Name>, <00:01.000>, ...) dropped, references turned
// into characters, runs of spaces kept as written.
std::string PlainText(std::string_view line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size();)
    {
        if (line[i] == '<')
        {
            const std::size_t close = line.find('>', i);
            if (close == std::string_view::npos)
                break; // an unclosed tag runs to the end of the line
            i = close + 1;
            continue;
        }
        if (line[i] == '&')
        {
            std::size_t length = 0;
            if (auto code = CharacterReference(line.substr(i), length))
            {
                // The character goes straight to the output and is not scanned again, so
                // "&lt;i&gt;" shows as "<i>" and is not dropped as a tag. An ampersand that starts
                // no reference falls through and is copied.
                AppendUtf8(out, *code);
                i += length;
                continue;
            }
        }
        out += line[i++];
    }
    return out;
}

bool IsBlank(std::string_view line)
{
    // True for an empty line as well.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

CaptionParseResult ParseWebVtt(std::string_view text, const std::string& name)
{
    CaptionParseResult result;
    // Takes a line number counted from 1, while i counts from 0; hence the i + 1 in the calls.
    auto fail = [&](std::size_t line, const std::string& what)
    {
        result.Error = name + ":" + std::to_string(line) + ": " + what;
        result.Track = nullptr;
        return result;
    };
    if (text.size() > MaxCaptionFileBytes)
        return fail(1, "larger than " + std::to_string(MaxCaptionFileBytes) + " bytes; not captions");
    // A byte order mark would keep the first line from starting with WEBVTT.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // One pass over the whole text is enough for a good file; only a bad one is split and checked
    // again line by line to find the number to report.
    if (auto bad = CheckText(text))
    {
        // The line of the fault, for the author.
        const Lines lines(text);
        for (std::size_t i = 0; i < lines.All.size(); ++i)
            if (CheckText(lines.All[i]))
                return fail(i + 1, *bad);
        return fail(1, *bad);
    }
    const Lines lines(text);
    const auto& all = lines.All;
    // Index 6 is the character after WEBVTT: "WEBVTT narration" passes, "WEBVTTX" does not.
    if (all.empty() || !all[0].starts_with("WEBVTT") ||
        (all[0].size() > 6 && all[0][6] != ' ' && all[0][6] != '\t'))
        return fail(1, "not WebVTT: the first line must be WEBVTT");

    std::vector<CaptionCue> cues;
    std::size_t i = 1;
    // The header runs to the first blank line.
    while (i < all.size() && !IsBlank(all[i]))
    {
        // Without this check, a cue with no blank line before it would be skipped as part of the
        // header.
        if (all[i].find("-->") != std::string_view::npos)
            return fail(i + 1, "a cue right after the header; a blank line must come first");
        ++i;
    }
    while (i < all.size())
    {
        if (IsBlank(all[i]))
        {
            ++i;
            continue;
        }
        // Kept because i moves on to the timing line, while some errors concern the block's first
        // line.
        const std::size_t blockLine = i + 1;
        std::string_view first = all[i];
        // Tested before the identifier, so these blocks are skipped whole even if they contain an
        // arrow. The match is exact: a line "NOTES" counts as a cue identifier.
        if (first == "NOTE" || first.starts_with("NOTE ") || first.starts_with("NOTE\t") ||
            first == "STYLE" || first == "REGION")
        {
            while (i < all.size() && !IsBlank(all[i]))
                ++i;
            continue;
        }
        // An optional cue identifier, then the timing line.
        if (first.find("-->") == std::string_view::npos)
        {
            // "00:01.000 00:02.000" is an identifier to WebVTT; to its author, a typo.
            std::string_view probe = first;
            if (ParseTimestamp(probe))
                return fail(blockLine, "no \"-->\" between start and end");
            ++i;
            if (i >= all.size() || IsBlank(all[i]))
                return fail(blockLine, "a block without a timing line (start --> end)");
        }
        std::string_view timing = all[i];
        const std::size_t timingLine = i + 1;
        // Each step removes its part from the front of timing. "00:01.000 --> 00:02.500
        // align:left" gives 1.0 and 2.5 and leaves " align:left", which is ignored. Spaces around
        // the arrow are optional.
        const auto start = ParseTimestamp(timing);
        if (!start)
            return fail(timingLine, "a start time that is not [hh:]mm:ss.ttt");
        SkipSpaces(timing);
        if (!timing.starts_with("-->"))
            return fail(timingLine, "no \"-->\" between start and end");
        timing.remove_prefix(3);
        SkipSpaces(timing);
        const auto end = ParseTimestamp(timing);
        if (!end)
            return fail(timingLine, "an end time that is not [hh:]mm:ss.ttt");
        if (!timing.empty() && timing.front() != ' ' && timing.front() != '\t')
            return fail(timingLine, "text right after the end time");
        // Whatever follows are cue settings (position, alignment): the view places captions.
        if (*end <= *start)
            return fail(timingLine, "a cue that ends before it starts");
        // CueAt stops at the first cue that starts too late, so it depends on this order.
        if (!cues.empty() && *start < cues.back().Start)
            return fail(timingLine, "a cue that starts before the one above it");
        ++i;
        std::string cueText;
        while (i < all.size() && !IsBlank(all[i]))
        {
            // Catches a missing blank line between two cues, which would otherwise turn the second
            // cue's timing into text of the first.
            if (all[i].find("-->") != std::string_view::npos)
                return fail(i + 1, "\"-->\" in a cue's text; a blank line must end each cue");
            if (!cueText.empty())
                cueText += '\n';
            cueText += PlainText(all[i]);
            ++i;
        }
        // Tested after the tags are gone, so a cue whose only line is "<i></i>" is dropped too.
        if (IsBlank(cueText))
            continue; // an empty cue shows nothing
        cues.push_back({static_cast<float>(*start), static_cast<float>(*end), std::move(cueText)});
    }
    // A file with a header and no cues is valid and gives an empty track, not an error.
    result.Track = std::make_shared<CaptionTrack>(std::move(cues));
    return result;
}

void RegisterCaptionDecoder(Assets::AssetSystem& assets)
{
    assets.RegisterAssetType(Assets::AssetType::Captions,
                             {true, [](const Assets::DecodeInput& in)
                              {
                                  // The view reads the bytes in place. The parser copies cue text
                                  // into strings of its own, so the finished track does not refer
                                  // to this buffer.
                                  const std::string_view text(reinterpret_cast<const char*>(in.Bytes->data()),
                                                              in.Bytes->size());
                                  CaptionParseResult parsed = ParseWebVtt(text, in.Entry.File);
                                  if (!parsed.Track)
                                      throw std::runtime_error(parsed.Error);
                                  return Assets::MakeDecoded(std::move(parsed.Track));
                              }});
}

} // namespace Engine::Media
