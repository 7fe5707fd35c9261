#pragma once

#include "params/style/ZKStyleSheet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zk {

// How one parameter is presented and edited: the style properties an editor reads (control type,
// units, decimals, steps, visibility, ...) plus, for choice parameters, groups of choices shown
// as sections and headings inserted into a combobox. A value type: containers keep a copy per
// parameter, and a copy follows the properties of the view it was copied from until they are set
// on the copy.
class ParamView : public StyleSheet
{
public:
    struct ComboboxSection
    {
        uint64_t choiceIndex = 0;
        std::string title;

        bool operator==(const ComboboxSection& other) const = default;
    };

    // Set by the application on parameters whose animation controls it hides; unused here.
    struct animation_visibility : style::Concept<style::Visibility>
    {
        static inline const std::string id{ "Animation Visibility" };
    };

    // Values of style::hide_flags.
    static constexpr uint8_t HF_HIDE_NONE = 0;
    static constexpr uint8_t HF_HIDE_NAME = 1;

    // "controlsize" 0, "dragtype" 0 and "showdisabledoptions" true.
    ParamView();
    // A copy of the sheet (following it) and nothing else.
    ParamView(const StyleSheet& sheet) : StyleSheet(sheet) {}
    explicit ParamView(style::Visibility visibility);
    explicit ParamView(style::ControlType controlType);
    // The last argument is not used.
    ParamView(style::ControlType controlType, style::DisplayUnits displayUnits, style::SubType subType, int);
    ParamView(const ParamView& other) = default;
    ParamView(ParamView&& other) noexcept = default;
    ParamView& operator=(const ParamView& other);
    ParamView& operator=(ParamView&& other) noexcept = default;
    ~ParamView() override = default;

    // A copy of this view (following it) with C's property set.
    template <typename C>
    ParamView with(const typename C::type& value) const
    {
        ParamView copy(*this);
        copy[C::id] = toStyleValue(value);
        return copy;
    }

    // "customsuffix" when it holds a text; else by "displayunits": " %" (2), " °" (3), " dB" (4),
    // " ms" (6), nothing for any other value or none.
    std::string getDisplaySuffix() const;
    // Fixed notation with "numdecimals" decimals (2 without it); no suffix.
    std::string getDisplayValue(double value) const;

    void setChoiceSeparatedSections(std::vector<std::vector<uint32_t>> sections);
    const std::vector<std::vector<uint32_t>>& getChoiceSeparatedSections() const { return choiceSeparatedSections; }

    void setComboboxSections(const std::vector<ComboboxSection>& sections);
    std::vector<ComboboxSection> getComboboxSections() const { return comboboxSections; }
    // The first section that starts at the choice, or null.
    const ComboboxSection* getComboboxSectionForChoice(uint64_t choiceIndex) const;
    static const ComboboxSection* getComboboxSectionForChoice(const std::vector<ComboboxSection>& sections,
                                                              uint64_t choiceIndex);

private:
    std::vector<std::vector<uint32_t>> choiceSeparatedSections;
    std::vector<ComboboxSection> comboboxSections;
};

} // namespace zk
