/*
 * Feeds literal PO text to ParsePo and compares the PoFile that comes back: its entries, header
 * fields and errors. The name passed as second argument takes no part in the parsing checked here;
 * it comes back as the prefix of each expected message, as in "en.po:2: ...". Parsing reports
 * problems through Errors, so the tests look at Ok() before they rely on Entries. QuotePo is
 * checked as the inverse of the parser, by writing a text and reading it back, and LoadPoFile by a
 * path that cannot be read.
 */
#include "engine/lang/PoFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine::Lang;

namespace
{
// Compares the Id alone and returns the first match, so of two entries that differ just in context
// it gives the one higher in the file. The pointer leads into file.Entries and is good as long as
// the file is; nullptr means no such Id.
const PoEntry* Find(const PoFile& file, const std::string& id)
{
    for (const PoEntry& entry : file.Entries)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}
} // namespace

TEST(PoFile, ReadsHeaderContextsMultiLineStringsEscapesAndPlurals)
{
    // One text mixes what a real file may hold: a byte order mark, CRLF in the header part and
    // plain LF after it, entries with and without a blank line between them. Splitting the literal
    // line by line also keeps the C++ hex escapes apart from following characters that could be
    // read as more hex digits.
    const PoFile file = ParsePo("\xEF\xBB\xBF# translator comment\r\n"
                                "msgid \"\"\r\n"
                                "msgstr \"\"\r\n"
                                "\"Language: en\\n\"\r\n"
                                "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\r\n"
                                "\r\n"
                                "#: story.json\n"
                                "msgid \"\"\n"
                                "\"Zobrať si hypotéku\\n\"\n"
                                "\"s fixáciou\"\n"
                                "msgstr \"Take a mortgage\\nfixed\"\n"
                                "\n"
                                "msgctxt \"menu\"\n"
                                "msgid \"POKRAČOVAŤ\"\n"
                                "msgstr \"RESUME\"\n"
                                "msgid \"POKRAČOVAŤ\"\n" // the same text without a context is another entry
                                "msgstr \"CONTINUE\"\n"
                                "msgid \"Povedal \\\"áno\\\"\\t\\\\ \\101\\x42\"\n"
                                "msgstr \"Said \\\"yes\\\"\"\n"
                                "msgid \"%d život\"\n"
                                "msgid_plural \"%d životy\"\n"
                                "msgstr[0] \"%d life\"\n"
                                "msgstr[1] \"%d lives\"\n"
                                "#~ msgid \"Stará veta\"\n"
                                "#~ msgstr \"Old line\"\n",
                                "en.po");
    // The message after << is evaluated when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(file.Ok()) << file.Errors.front().ToString();
    EXPECT_EQ(file.HeaderField("Language"), "en");
    EXPECT_EQ(file.HeaderField("Plural-Forms"), "nplurals=2; plural=(n != 1);");
    // The five are the mortgage text, POKRAČOVAŤ twice, the escape text and the plural. The header
    // entry is reached through HeaderField and not counted, and neither is the "#~" pair at the
    // end.
    ASSERT_EQ(file.Entries.size(), 5u);

    const PoEntry* mortgage = Find(file, "Zobrať si hypotéku\ns fixáciou");
    ASSERT_NE(mortgage, nullptr);
    EXPECT_EQ(mortgage->Translation(), "Take a mortgage\nfixed");
    EXPECT_EQ(mortgage->Line, 8);

    // Both POKRAČOVAŤ entries have the same Id, so Find could not tell them apart; the index
    // relies on entries staying in file order.
    EXPECT_TRUE(file.Entries[1].HasContext);
    EXPECT_EQ(file.Entries[1].Context, "menu");
    EXPECT_EQ(file.Entries[1].Translation(), "RESUME");
    EXPECT_FALSE(file.Entries[2].HasContext);
    EXPECT_EQ(file.Entries[2].Translation(), "CONTINUE");

    // The last two escapes are numeric: octal 101 is 64 + 1 = 65, "A", and hex 42 is 66, "B".
    ASSERT_NE(Find(file, "Povedal \"áno\"\t\\ AB"), nullptr);

    const PoEntry* lives = Find(file, "%d život");
    ASSERT_NE(lives, nullptr);
    EXPECT_EQ(lives->IdPlural, "%d životy");
    EXPECT_EQ(lives->Strings, (std::vector<std::string>{"%d life", "%d lives"}));
    // For a plural entry the single translation is its first form, msgstr[0].
    EXPECT_EQ(lives->Translation(), "%d life");
    // Lines starting with "#~" are obsolete entries and must be passed over like comments.
    EXPECT_EQ(Find(file, "Stará veta"), nullptr);
}

TEST(PoFile, FuzzyFlagBelongsToTheEntryBelowIt)
{
    // No blank lines separate the entries, so the "#," line comes straight after the msgstr of
    // "Áno". The flag must close that entry without marking it, be found although it is second in
    // its list, and be cleared again before "Možno".
    const PoFile file = ParsePo("msgid \"Áno\"\nmsgstr \"Yes\"\n"
                                "#, c-format, fuzzy\nmsgid \"Nie\"\nmsgstr \"No\"\n"
                                "msgid \"Možno\"\nmsgstr \"Maybe\"\n",
                                "en.po");
    ASSERT_TRUE(file.Ok());
    ASSERT_EQ(file.Entries.size(), 3u);
    EXPECT_FALSE(file.Entries[0].Fuzzy);
    EXPECT_TRUE(file.Entries[1].Fuzzy);
    EXPECT_FALSE(file.Entries[2].Fuzzy);
}

TEST(PoFile, BadInputIsALocatedErrorNeverACrash)
{
    struct Case
    {
        const char* Name;
        std::string Text;
        // The whole text of the first error, so a change of wording or of the reported line fails
        // the case.
        std::string Error; // "en.po:LINE: message"
    };
    const std::vector<Case> cases = {
        {"unknown keyword", "msgid \"a\"\nmsgstring \"b\"\n", "en.po:2: unknown keyword \"msgstring\""},
        {"no closing quote", "msgid \"a\nmsgstr \"b\"\n", "en.po:1: the string has no closing quote"},
        {"backslash at the end", "msgid \"a\\", "en.po:1: the string has no closing quote"},
        {"not quoted", "msgid a\nmsgstr \"b\"\n", "en.po:1: expected a quoted string"},
        {"text after the quote", "msgid \"a\" b\nmsgstr \"b\"\n", "en.po:1: text after the closing quote"},
        {"unknown escape", "msgid \"a\\q\"\nmsgstr \"b\"\n", "en.po:1: unknown escape \\q"},
        {"hex without digits", "msgid \"a\\xg\"\nmsgstr \"b\"\n", "en.po:1: \\x without hex digits"},
        {"octal too large", "msgid \"\\777\"\nmsgstr \"b\"\n", "en.po:1: octal escape above \\377"},
        {"msgid without msgstr at the end", "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\n",
         "en.po:4: msgid without msgstr"},
        {"msgid after msgid", "msgid \"a\"\nmsgid \"c\"\nmsgstr \"d\"\n",
         "en.po:2: msgid without msgstr above it (line 1)"},
        {"msgstr first", "msgstr \"b\"\n", "en.po:1: msgstr without msgid"},
        {"context after id", "msgid \"a\"\nmsgctxt \"c\"\nmsgstr \"b\"\n",
         "en.po:2: msgctxt after msgid: the context comes first"},
        {"context alone", "msgctxt \"c\"\n", "en.po:1: msgctxt without msgid"},
        {"string continues nothing", "\"a\"\n",
         "en.po:1: a string that continues nothing (it needs msgid, "
         "msgstr or a string line above)"},
        {"string after a blank line", "msgid \"a\"\nmsgstr \"b\"\n\n\"c\"\n",
         "en.po:4: a string that continues nothing (it needs msgid, msgstr or a string line above)"},
        {"indexed msgstr without plural", "msgid \"a\"\nmsgstr[0] \"b\"\n",
         "en.po:2: msgstr[0] in an entry without msgid_plural"},
        {"plain msgstr in a plural entry", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"b\"\n",
         "en.po:3: a plural entry needs msgstr[0], msgstr[1], ... instead of msgstr"},
        {"plural forms out of order", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"b\"\n",
         "en.po:3: msgstr[1] out of order (msgstr[0] expected)"},
        {"bad plural index", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[x] \"b\"\n",
         "en.po:3: unknown keyword \"msgstr[x]\""},
        {"second msgstr", "msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n",
         "en.po:3: a second msgstr in one entry"},
        {"duplicate", "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n",
         "en.po:4: msgid \"a\" again (first at line 1)"},
        {"invalid UTF-8", "msgid \"a\"\nmsgstr \"\xC3\x28\"\n", "en.po:2: the line is not valid UTF-8"},
        {"overlong UTF-8", "msgid \"\xC0\xAF\"\nmsgstr \"b\"\n", "en.po:1: the line is not valid UTF-8"},
        {"truncated UTF-8", "msgid \"a\"\nmsgstr \"b\xE2\x82\"\n", "en.po:2: the line is not valid UTF-8"},
        {"escape makes invalid UTF-8", "msgid \"a\"\nmsgstr \"\\xff\"\n",
         "en.po:1: an escape makes the entry's text invalid UTF-8"},
        {"second header", "msgid \"\"\nmsgstr \"a\"\n\nmsgid \"\"\nmsgstr \"b\"\n",
         "en.po:4: a second header entry (msgid \"\")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const PoFile file = ParsePo(c.Text, "en.po");
        // Guards front() below. A failed ASSERT leaves the whole test, so the cases after it do
        // not run.
        ASSERT_FALSE(file.Ok());
        // Later errors are not compared, since one bad line can bring others after it.
        EXPECT_EQ(file.Errors.front().ToString(), c.Error);
    }
}

TEST(PoFile, GarbageOfEveryByteParsesWithoutCrashing)
{
    // Each round puts one byte raw inside a string and its complement after a backslash, then
    // leaves the quote and the "msgstr[" bracket open. The strings are built by count, so byte 0
    // is kept instead of ending the text.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += "msgid \"" + std::string(1, static_cast<char>(i)) + "\\" +
                 std::string(1, static_cast<char>(255 - i)) + "\n\"\"msgstr[" + std::to_string(i) + "\n";
    const PoFile file = ParsePo(bytes, "junk.po");
    EXPECT_FALSE(file.Ok());
    for (const PoError& error : file.Errors)
        EXPECT_GT(error.Line, 0);
}

TEST(PoFile, MissingFileIsAnError)
{
    const PoFile file = LoadPoFile("/nonexistent/lang/en.po");
    // A file that cannot be read still gives a PoFile, with one error and the path as its name.
    ASSERT_EQ(file.Errors.size(), 1u);
    EXPECT_EQ(file.Errors[0].ToString(), "/nonexistent/lang/en.po:0: cannot be read");
}

TEST(PoFile, QuotedTextReadsBackTheSame)
{
    // Newlines inside, at the end and doubled are the risky ones, as are the characters that need
    // a backslash.
    const std::vector<std::string> texts = {
        "", "Áno", "Zobrať si hypotéku\ns fixáciou", "a\\b \"c\"\t", "koniec\n", "dva\n\nriadky\n"};
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        // QuotePo brings its own quotes, so its result goes right after the keyword. The text is
        // used as the msgid, which makes the empty one a header entry: its msgstr is then found in
        // Header and not in Entries.
        const PoFile file = ParsePo("msgid " + QuotePo(text) + "\nmsgstr \"x\"\n", "q.po");
        ASSERT_TRUE(file.Ok()) << file.Errors.front().ToString();
        if (text.empty())
            EXPECT_EQ(file.Header, "x");
        else
        {
            ASSERT_EQ(file.Entries.size(), 1u);
            EXPECT_EQ(file.Entries[0].Id, text);
        }
    }
}
