/*
 * Checks how a source text becomes the text shown. A table built from PO text is asked directly,
 * then through a Localizer that falls back to the source text, then through the Localizer
 * installed as a service of a World. A miss never gives an empty result: the caller gets the
 * source back and the log gets one line per text.
 */
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"

#include <gtest/gtest.h>

using namespace Engine::Lang;
using Engine::Core::LogLevel;

namespace
{
// Holds five entries of which three are usable: one is untranslated and one is fuzzy. POKRAČOVAŤ
// appears with and without a context, so a lookup that ignored the context would return the wrong
// one.
TextTable EnglishTable()
{
    return TextTable::FromPo(ParsePo("msgid \"Áno\"\nmsgstr \"Yes\"\n"
                                     "msgctxt \"menu\"\nmsgid \"POKRAČOVAŤ\"\nmsgstr \"RESUME\"\n"
                                     "msgid \"POKRAČOVAŤ\"\nmsgstr \"CONTINUE\"\n"
                                     "msgid \"Nie\"\nmsgstr \"\"\n"
                                     "#, fuzzy\nmsgid \"Možno\"\nmsgstr \"Perhaps\"\n",
                                     "en.po"));
}
} // namespace

TEST(TextTable, LooksUpByContextAndSource)
{
    const TextTable table = EnglishTable();
    EXPECT_EQ(table.Size(), 3u);
    struct Case
    {
        const char* Source;
        const char* Context;
        const char* Expected; // nullptr: no translation
    };
    const Case cases[] = {
        {"Áno", "", "Yes"},       {"POKRAČOVAŤ", "", "CONTINUE"}, {"POKRAČOVAŤ", "menu", "RESUME"},
        {"Áno", "menu", nullptr}, // a context is its own table
        {"Nie", "", nullptr},     // untranslated
        {"Možno", "", nullptr},   // fuzzy: not checked by a translator
        {"áno", "", nullptr},     // texts match exactly
        {"Áno ", "", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.Source) + " / " + c.Context);
        const std::string* found = table.Find(c.Source, c.Context);
        // A miss is a null pointer, so the caller can tell it from a text that was found.
        if (!c.Expected)
            EXPECT_EQ(found, nullptr);
        else
        {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.Expected);
        }
    }
}

TEST(Localizer, MissingTextFallsBackToTheSourceWithOneWarningPerText)
{
    // The capture has to exist before the first lookup to collect its lines.
    Engine::Core::ScopedLogCapture log;
    const Localizer english("en", EnglishTable());
    EXPECT_EQ(english.Translate("Áno"), "Yes");
    // Three rounds of two misses make six lookups but must leave two log lines, in the order the
    // texts were first missed. Without that a text drawn each frame would flood the log.
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(english.Translate("Nie"), "Nie");
        EXPECT_EQ(english.Translate("Možno"), "Možno");
    }
    EXPECT_EQ(log.Lines(LogLevel::Error),
              (std::vector<std::string>{"Language en has no text for \"Nie\"; the source text is shown",
                                        "Language en has no text for \"Možno\"; the source text is shown"}));
}

TEST(Localizer, TextsWithoutWordsAndTheSourceLanguageStayAsTheyAre)
{
    Engine::Core::ScopedLogCapture log;
    const Localizer english("en", EnglishTable());
    // None of these is in the table either, so the empty log below shows that texts without
    // letters are not looked on as missing.
    for (const char* text : {"", "0 %", "+0", "12 000 €", "20", " - "})
        EXPECT_EQ(english.Translate(text), text);
    // A Localizer without language or table stands for the source language: it returns what it
    // gets and reports nothing.
    const Localizer source;
    EXPECT_EQ(source.Language(), "");
    EXPECT_EQ(source.Translate("Áno"), "Áno");
    EXPECT_EQ(source.Translate("Nič také"), "Nič také");
    EXPECT_TRUE(log.Lines(LogLevel::Error).empty());

    // Letters beyond ASCII count as words but "€" does not, although both take several bytes in
    // UTF-8; testing for high bytes would not be enough.
    EXPECT_TRUE(HasWords("ÁNO"));
    EXPECT_TRUE(HasWords("€ a"));
    EXPECT_FALSE(HasWords("€ 1,9 %"));
}

TEST(Localizer, TheWorldsServiceTranslatesAndNoServiceKeepsTheSource)
{
    Engine::Core::World world(Engine::Core::ClockMode::FixedStep, 1.0f / 30.0f);
    EXPECT_EQ(Translate(world, "Áno"), "Áno");
    Localizer english("en", EnglishTable());
    world.SetService<Localizer>(&english);
    EXPECT_EQ(Translate(world, "Áno"), "Yes");
    EXPECT_EQ(Translate(world, "POKRAČOVAŤ", "menu"), "RESUME");
    // The world holds a plain pointer, and english, declared later, is destroyed before the world.
    // Clearing the service keeps that pointer from dangling.
    world.SetService<Localizer>(nullptr);
}
