#include "tarnel/shell/TNIconFont.h"

#include <cstddef>

namespace tarnel {

// The generated source made from iconfont/make_icon_font.py.
extern const unsigned char iconFontData[];
extern const size_t iconFontSize;

juce::Font getIconFont()
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(iconFontData, iconFontSize);
    static const juce::Font font(typeface);
    return font;
}

} // namespace tarnel
