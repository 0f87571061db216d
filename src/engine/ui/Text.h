#pragma once
// A text drawn inside its rect: the string (UTF-8), font size in canvas units, alignment,
// line spacing (a multiple of the font's line height) and wrapping at the rect's width.
// The renderer shapes and lays it out; Version() changes whenever anything that changes the
// layout does, so it can keep its shaped lines until then.
#include "engine/core/Value.h"
#include "engine/ui/Graphic.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Engine::Ui
{

enum class HorizontalAlignment
{
    Left = 0,
    Center = 1,
    Right = 2,
};

enum class VerticalAlignment
{
    Top = 0,
    Middle = 1,
    Bottom = 2,
};

// Authored texts may carry the two characters '\' 'n' where a line break belongs; this turns
// each such pair into a newline character. Nothing else is unescaped.
std::string ReplaceEscapedNewlines(std::string_view text);

class Text : public Graphic
{
public:
    static void Describe(Core::TypeSchema<Text>& s)
    {
        DescribeGraphic(s);
        s.Field("text", &Text::_text)
            .Field("font", &Text::_font)
            .Field("fontSize", &Text::_fontSize)
            .Field("horizontalAlignment", &Text::_horizontal)
            .Field("verticalAlignment", &Text::_vertical)
            .Field("lineSpacing", &Text::_lineSpacing)
            .Field("wrap", &Text::_wrap)
            .Operation("SetText", &Text::SetText);
    }

    const std::string& String() const { return _text; }
    void SetText(std::string text);
    const Core::AssetRef& Font() const { return _font; }
    void SetFont(Core::AssetRef font);
    float FontSize() const { return _fontSize; }
    void SetFontSize(float size);
    HorizontalAlignment Horizontal() const { return _horizontal; }
    VerticalAlignment Vertical() const { return _vertical; }
    void SetAlignment(HorizontalAlignment h, VerticalAlignment v);
    float LineSpacing() const { return _lineSpacing; }
    void SetLineSpacing(float spacing);
    bool Wrap() const { return _wrap; }
    void SetWrap(bool wrap);

    std::uint64_t Version() const { return _version; }

    // The authored text is shown in the player's language (engine/lang). A text set in code
    // before Awake (an inactive object's) is the code's, already in that language.
    void Awake() override;

private:
    std::string _text;
    Core::AssetRef _font;
    float _fontSize = 14.0f;
    HorizontalAlignment _horizontal = HorizontalAlignment::Left;
    VerticalAlignment _vertical = VerticalAlignment::Top;
    float _lineSpacing = 1.0f;
    bool _wrap = true;
    std::uint64_t _version = 0;
    bool _setInCode = false;
};

} // namespace Engine::Ui
