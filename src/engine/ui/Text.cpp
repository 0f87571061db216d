/*
 * Holds a string and its layout settings, and counts changes in a version number so that a reader
 * can tell when a shaped layout is out of date. Setters other than SetText raise the version even
 * if given the value already held. Awake translates the authored string unless SetText was called
 * first.
 */
#include "engine/ui/Text.h"

#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/lang/TextTable.h"

#include <cmath>

namespace Engine::Ui
{

// Scans left to right and consumes both characters of a matched pair. A backslash at the very end,
// or before another character, is copied unchanged.
std::string ReplaceEscapedNewlines(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
        {
            result.push_back('\n');
            ++i;
        }
        else
            result.push_back(text[i]);
    }
    return result;
}

void Text::Awake()
{
    if (_setInCode)
        return;
    std::string shown = Lang::Translate(World(), _text);
    if (shown != _text)
    {
        _text = std::move(shown);
        ++_version;
    }
}

void Text::SetText(std::string text)
{
    // Set before the equality test: passing the same string still marks it as the code's, so Awake
    // will not translate it.
    _setInCode = true;
    if (text == _text)
        return;
    _text = std::move(text);
    ++_version;
}

void Text::SetFont(Core::AssetRef font)
{
    _font = std::move(font);
    ++_version;
}

void Text::SetFontSize(float size)
{
    // The negated comparison also rejects NaN; the finite test is there for infinity.
    if (!(size > 0.0f) || !std::isfinite(size))
        throw Core::ArgumentOutOfRangeException("size", "Font size must be a positive number.");
    _fontSize = size;
    ++_version;
}

void Text::SetAlignment(HorizontalAlignment h, VerticalAlignment v)
{
    _horizontal = h;
    _vertical = v;
    ++_version;
}

void Text::SetLineSpacing(float spacing)
{
    if (!std::isfinite(spacing))
        throw Core::ArgumentOutOfRangeException("spacing", "Line spacing must be a finite number.");
    _lineSpacing = spacing;
    ++_version;
}

void Text::SetWrap(bool wrap)
{
    _wrap = wrap;
    ++_version;
}

} // namespace Engine::Ui
