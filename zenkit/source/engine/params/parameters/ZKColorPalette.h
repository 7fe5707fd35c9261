#pragma once

#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zk {

class ParamColor;
class ParamContainer;

// The ordered, named colours that a colour parameter's normalised position picks from, so that
// animating the position walks through them, stepwise or blended. The entries are the choices of
// a choice parameter "Colors" (so the selection can itself be shown and saved), held in a public
// container "Params" that the palette writes and reads as its element "ColorPalette".
//
// No lock: every operation runs on the calling thread (normally the parameter's, through input
// messages); both signals deliver at once on that thread. changedSignal fires once after each
// change of the entries.
class ColorPalette : public XmlCapable, public ParamListener
{
public:
    enum SortMode : int32_t
    {
        Red = 0,
        Green = 1,
        Blue = 2,
        Alpha = 3,
        Hue = 4,
        Saturation = 5,
        Brightness = 6,
    };

    // Packed colour (Color::rgba) to name, in the order of the default palette.
    static const std::map<uint32_t, std::string> defaultColors;

    explicit ColorPalette(ParamColor& owner);
    ~ColorPalette() override;

    ColorPalette(const ColorPalette&) = delete;
    ColorPalette& operator=(const ColorPalette&) = delete;

    const std::shared_ptr<ParamChoice<Color>>& getColors() const { return colors; }
    size_t size() const { return colors->getNumChoices(); }
    // Requires a valid index.
    const Color& getColor(size_t index) const { return colors->getChoices()[index].value; }
    const std::string& getName(size_t index) const { return colors->getChoices()[index].getName(); }

    // The default palette's name of the colour (same packed value), else its hexadecimal text.
    static std::string getNameForColor(const Color& color);

    // Editing. Indices that name no entry change nothing and fire nothing.
    void addColor(const Color& color, int index, bool notify);
    void duplicateColor(int index);
    void removeColor(int index);
    void changeColor(int index, const Color& color);
    void moveColor(int from, int to);
    void clear();
    void toDefaultPalette();
    void sort(SortMode mode);
    void flip();

    // The colour at a normalised position: the entry the position falls on, or the blend of the
    // two neighbouring entries. Black for an empty palette; positions are clamped to 0..1.
    Color colorAt(double position) const;
    Color mixedColorAt(double position) const;

    bool isPaletteAtDefault() const;

    // XmlCapable.
    void pathChanged() override;
    bool needsToWriteStateDerived() override { return !isPaletteAtDefault(); }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // ParamListener: a pick in the colour list moves the colour parameter.
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    Signal<> destroyedSignal{ TTM_IMMEDIATE };
    Signal<> changedSignal{ TTM_IMMEDIATE };

private:
    // Clears the list and adds the colours in order with freshly made names.
    void refill(const std::vector<Color>& ordered);
    static std::vector<std::string> namesOf(const ParamChoice<Color>& list);

    ParamColor& paramColor;
    std::shared_ptr<ParamChoice<Color>> colors;
    std::shared_ptr<ParamContainer> params;
};

} // namespace zk
