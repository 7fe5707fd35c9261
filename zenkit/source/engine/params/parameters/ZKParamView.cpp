/*
 * Fills the style properties that describe how a parameter is shown and turns them into text for
 * an editor. Constructors write into the inherited property sheet, and the display methods look
 * properties up there, falling back when one is absent or of another type. The choice sections are
 * plain lists held beside the sheet.
 */
#include "params/parameters/ZKParamView.h"

#include "core/text/ZKStringUtils.h"

#include <algorithm>

namespace zk {

ParamView::ParamView()
{
    (*this)[style::control_size::id] = 0LL;
    (*this)[style::drag_type::id] = toStyleValue(style::DragType(0));
    (*this)[style::show_disabled_options::id] = true;
}

// The default constructor runs first, so its three properties are set here as well.
ParamView::ParamView(style::Visibility visibility) : ParamView()
{
    (*this)[style::visibility::id] = toStyleValue(visibility);
}

ParamView::ParamView(style::ControlType controlType) : ParamView()
{
    (*this)[style::control_type::id] = toStyleValue(controlType);
}

ParamView::ParamView(style::ControlType controlType, style::DisplayUnits displayUnits, style::SubType subType, int)
    : ParamView()
{
    (*this)[style::control_type::id] = toStyleValue(controlType);
    (*this)[style::display_units::id] = toStyleValue(displayUnits);
    (*this)[style::sub_type::id] = toStyleValue(subType);
}

ParamView& ParamView::operator=(const ParamView& other)
{
    if (this == &other)
        return *this;
    StyleSheet::operator=(other);
    choiceSeparatedSections = other.choiceSeparatedSections;
    comboboxSections = other.comboboxSections;
    return *this;
}

std::string ParamView::getDisplaySuffix() const
{
    if (const auto suffix = get<style::custom_suffix>())
        return *suffix;
    const auto units = find(style::display_units::id);
    // Units held as anything but a long long count as not set and give an empty suffix.
    const long long* value = units == end() ? nullptr : std::get_if<long long>(&units->second.getValue());
    if (!value)
        return {};
    switch (*value)
    {
    case 2: return " %";
    // The degree sign is spelled as its two UTF-8 bytes, so the source file's encoding does not
    // matter.
    case 3: return " \xC2\xB0";
    case 4: return " dB";
    case 6: return " ms";
    default: return {};
    }
}

std::string ParamView::getDisplayValue(double value) const
{
    // A negative count means none; more decimals than a double holds would only print noise.
    const auto property = find(style::num_decimals::id);
    const long long* held = property == end() ? nullptr : std::get_if<long long>(&property->second.getValue());
    const long long decimals = held ? *held : 2;
    // Clamping comes before narrowing to int: -1 gives 0 decimals and 4294967299 gives 40, where a
    // bare cast would yield 3.
    return doubleToString(value, static_cast<int>(std::clamp<long long>(decimals, 0, 40)));
}

void ParamView::setChoiceSeparatedSections(std::vector<std::vector<uint32_t>> sections)
{
    choiceSeparatedSections = std::move(sections);
}

void ParamView::setComboboxSections(const std::vector<ComboboxSection>& sections)
{
    if (&sections != &comboboxSections)
        comboboxSections = sections;
}

const ParamView::ComboboxSection* ParamView::getComboboxSectionForChoice(uint64_t choiceIndex) const
{
    return getComboboxSectionForChoice(comboboxSections, choiceIndex);
}

// Matches exact starts only: with sections at 0 and 4, choice 4 finds the second and choice 5
// gives null. The result points into the given vector, so it holds only until that vector changes
// or is destroyed.
const ParamView::ComboboxSection* ParamView::getComboboxSectionForChoice(const std::vector<ComboboxSection>& sections,
                                                                         uint64_t choiceIndex)
{
    const auto it = std::find_if(sections.begin(), sections.end(),
                                 [choiceIndex](const ComboboxSection& s) { return s.choiceIndex == choiceIndex; });
    return it == sections.end() ? nullptr : &*it;
}

} // namespace zk
