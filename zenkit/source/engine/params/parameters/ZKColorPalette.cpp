/*
 * Keeps a colour parameter's palette as the choices of a choice parameter and maps normalised
 * positions onto them. Edits change that list and then fire changedSignal; reordering copies the
 * colours out, rearranges the copy and refills the list from it. A pick in the list comes back
 * through valueChanged and moves the owning colour parameter. The saved state is that of the
 * container holding the list, wrapped in the palette's own element.
 */
#include "params/parameters/ZKColorPalette.h"

#include "core/text/ZKStringUtils.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"

#include <algorithm>
#include <cmath>

namespace zk {

namespace {

// The map orders entries by packed value, so the default palette follows that order and not the
// order written here. If two entries had the same packed value, emplace would keep the first name.
std::map<uint32_t, std::string> makeDefaultColors()
{
    std::map<uint32_t, std::string> colors;
    const std::pair<Color, const char*> entries[] = {
        { Color::make_red(), "Red" },         { Color::make_yellow(), "Yellow" }, { Color::make_green(), "Green" },
        { Color::make_cyan(), "Cyan" },       { Color::make_blue(), "Blue" },     { Color::make_magenta(), "Magenta" },
        { Color::make_white(), "White" },     { Color(0.5f, 1.0f), "50 Grey" },   { Color::make_black(), "Black" },
    };
    for (const auto& [color, name] : entries)
        colors.emplace(color.rgba(), name);
    return colors;
}

// Brightness has no case of its own: it takes the default branch, the third HSV component, as
// would any value outside the enum.
float sortKey(const Color& c, ColorPalette::SortMode mode)
{
    switch (mode)
    {
    case ColorPalette::Red: return c.r;
    case ColorPalette::Green: return c.g;
    case ColorPalette::Blue: return c.b;
    case ColorPalette::Alpha: return c.a;
    case ColorPalette::Hue: return c.toHSV().x;
    case ColorPalette::Saturation: return c.toHSV().y;
    default: return c.toHSV().z;
    }
}

} // namespace

const std::map<uint32_t, std::string> ColorPalette::defaultColors = makeDefaultColors();

// The list is filled before the palette starts listening, so adding the default entries cannot
// reach valueChanged and move the owner.
ColorPalette::ColorPalette(ParamColor& owner)
    : XmlCapable("ColorPalette", std::string()), paramColor(owner),
      colors(std::make_shared<ParamChoice<Color>>("Colors", Color::red, Color::red)),
      params(std::make_shared<ParamContainer>("Params", true))
{
    colors->storeChoices = true;
    for (const auto& [packed, name] : defaultColors)
        colors->addChoice(name, Color(packed), true, true);
    params->addParam(colors, true);
    colors->addListener(*this, false);
}

// destroyedSignal fires while the entries still exist. Listening ends before the list is cleared,
// so clearing cannot move the colour parameter. Receivers of the last changedSignal find an empty
// palette, for which colorAt gives black.
ColorPalette::~ColorPalette()
{
    destroyedSignal();
    colors->removeListener(*this);
    colors->clearChoices();
    changedSignal();
}

std::string ColorPalette::getNameForColor(const Color& color)
{
    // The match is on the exact packed value; a colour that is merely close to red gets its
    // hexadecimal text.
    const auto it = defaultColors.find(color.rgba());
    return it != defaultColors.end() ? it->second : color.toHexString();
}

std::vector<std::string> ColorPalette::namesOf(const ParamChoice<Color>& list)
{
    std::vector<std::string> names;
    names.reserve(list.getNumChoices());
    for (const auto& choice : list.getChoices())
        names.push_back(choice.getName());
    return names;
}

// An index of -1 appends and zero or more inserts; anything lower returns before the signal. The
// names already in the list are passed along with the colour's own name when the new entry's name
// is made. Callers adding several colours pass notify as false and signal once themselves.
void ColorPalette::addColor(const Color& color, int index, bool notify)
{
    const std::string name = getCopyNameIncremental(namesOf(*colors), getNameForColor(color));
    if (index == -1)
        colors->addChoice(name, color, true, true);
    else if (index >= 0)
        colors->insertChoice(static_cast<size_t>(index), name, color, true, true);
    else
        return;
    if (notify)
        changedSignal();
}

void ColorPalette::duplicateColor(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= size())
        return;
    // getColor returns a reference into the list that addColor is about to change, so the colour
    // is copied first. The duplicate is inserted at index, in front of the original.
    const Color copy = getColor(static_cast<size_t>(index));
    addColor(copy, index, true);
}

void ColorPalette::removeColor(int index)
{
    // The sign is tested before the cast, since -1 as a size_t would become a huge index. A failed
    // removal fires nothing.
    if (index < 0 || !colors->removeChoiceAt(static_cast<size_t>(index)))
        return;
    changedSignal();
}

void ColorPalette::changeColor(int index, const Color& color)
{
    auto* choice = index < 0 ? nullptr : colors->getChoiceByIndex(static_cast<size_t>(index));
    if (!choice)
        return;
    // Writes straight into the entry, so its name stays: a "Red" entry turned blue is still called
    // "Red" until the list is refilled.
    choice->value = color;
    changedSignal();
}

// Moving an entry onto itself passes the checks and still fires changedSignal.
void ColorPalette::moveColor(int from, int to)
{
    if (from < 0 || to < 0 || static_cast<size_t>(from) >= size() || static_cast<size_t>(to) >= size())
        return;
    colors->moveChoice(static_cast<size_t>(from), static_cast<size_t>(to));
    changedSignal();
}

// An empty palette is a valid state. It differs from the default one, so it counts as needing to
// be written.
void ColorPalette::clear()
{
    colors->clearChoices();
    changedSignal();
}

void ColorPalette::toDefaultPalette()
{
    colors->clearChoices();
    // Same order as in the constructor, which is the order isPaletteAtDefault compares against.
    for (const auto& [packed, name] : defaultColors)
        colors->addChoice(name, Color(packed), true, true);
    changedSignal();
}

// The colours must be the caller's own copy, because the list is emptied before they are read.
// Names are made anew from the colours, so earlier names are lost, and the whole batch fires one
// signal.
void ColorPalette::refill(const std::vector<Color>& ordered)
{
    colors->clearChoices();
    for (const Color& c : ordered)
        addColor(c, -1, false);
    changedSignal();
}

void ColorPalette::sort(SortMode mode)
{
    if (size() == 0)
        return;
    std::vector<Color> ordered;
    for (const auto& choice : colors->getChoices())
        ordered.push_back(choice.value);
    // Sorts ascending by key. std::sort is not stable, so entries with equal keys, such as greys
    // sorted by saturation, may change their relative order.
    std::sort(ordered.begin(), ordered.end(),
              [mode](const Color& a, const Color& b) { return sortKey(b, mode) > sortKey(a, mode); });
    refill(ordered);
}

void ColorPalette::flip()
{
    if (size() == 0)
        return;
    std::vector<Color> ordered;
    for (const auto& choice : colors->getChoices())
        ordered.push_back(choice.value);
    std::reverse(ordered.begin(), ordered.end());
    refill(ordered);
}

Color ColorPalette::colorAt(double position) const
{
    const size_t n = size();
    if (n == 0)
        return Color::black;
    // NaN would make the index conversion undefined.
    position = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    // Each entry owns a slot of width 1/n. With 4 entries, position 0.6 gives 2.4 and so index 2;
    // position 1.0 gives 4, which the minimum brings back to 3.
    const double slot = position / (1.0 / static_cast<double>(n));
    const size_t index = std::min(static_cast<size_t>(slot), n - 1);
    return getColor(index);
}

Color ColorPalette::mixedColorAt(double position) const
{
    const size_t n = size();
    if (n == 0)
        return Color::black;
    // A single entry leaves no interval to blend over, and the step below would divide by zero.
    if (n == 1)
        return getColor(0);
    // Clamped, and both indices kept below n: for some n, ceil(1 / (1 / (n - 1))) is n.
    position = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    // Entries sit at the ends of n - 1 intervals. With 5 entries the step is 0.25; position 0.375
    // gives t = 1.5, so entries 1 and 2 are mixed with f = 0.5. Exactly on an entry both indices
    // agree and f is 0.
    const double step = 1.0 / static_cast<double>(n - 1);
    const double t = position / step;
    const size_t i0 = std::min(static_cast<size_t>(std::floor(t)), n - 1);
    const size_t i1 = std::min(static_cast<size_t>(std::ceil(t)), n - 1);
    const double f = (position - static_cast<double>(i0) * step) / step;
    return getColor(i0) * static_cast<float>(1.0 - f) + getColor(i1) * static_cast<float>(f);
}

// Compares colours and their order, not names. Checking the size first keeps every index in the
// loop valid.
bool ColorPalette::isPaletteAtDefault() const
{
    if (size() != defaultColors.size())
        return false;
    size_t i = 0;
    for (const auto& entry : defaultColors)
        if (getColor(i++).rgba() != entry.first)
            return false;
    return true;
}

void ColorPalette::pathChanged()
{
    params->setPath(getPath(), false);
}

XmlNode* ColorPalette::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    // The container may return no node; the palette's element is returned even then, without a
    // child.
    if (XmlNode* child = params->writeState(pool, force))
        element->append_node(child);
    return element;
}

void ColorPalette::readStateDerived(const XmlNode* node)
{
    params->findAndRead(node);
    // Fires after reading, so receivers see the restored entries.
    changedSignal();
}

// Reading saved state is ignored as well, so restoring the list does not move the colour
// parameter. The originator is compared as an untyped address, so a sender must pass the
// ParamColor pointer itself; a pointer to one of its bases could differ.
void ColorPalette::valueChanged(ParamBase&, ChangeInfo info)
{
    // The colour parameter's own moves of the selection carry it as originator: feeding them back
    // would replace a colour set directly by the palette's entry.
    if (info.stateChange == StateChange_Read || info.source == ChangeSource::XmlState ||
        info.originator == static_cast<void*>(&paramColor))
        return;
    static_cast<RangedParam<Color>&>(paramColor).setValueNormalized(colors->getValueNormalized(), ValueChangeInfo());
}

} // namespace zk
