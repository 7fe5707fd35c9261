#pragma once

#include "params/style/ZKStyleSheet.h"

#include <map>
#include <shared_mutex>
#include <string>

namespace style {

// The names of the style classes the manager builds.
inline const std::string INVISIBLE = "Invisible";
inline const std::string DEFAULT_PARAM = "DefaultParam";
inline const std::string SIMPLE_PARAM = "SimpleParam";
inline const std::string SLIDER = "Slider";
inline const std::string SPINNER = "Spinner";
inline const std::string INTEGER_SLIDER = "IntegerSlider";
inline const std::string PERCENT_SLIDER = "PercentSlider";
inline const std::string ANGLE_SLIDER = "AngleSlider";
inline const std::string TRANSPORT_SLIDER = "TransportSlider";
inline const std::string TRANSPORT_SLIDER_AUDIO = "TransportSliderAudio";
inline const std::string TRANSPORT_SLIDER_VIDEO = "TransportSliderVideo";
inline const std::string OPACITY_SLIDER = "OpacitySlider";
inline const std::string COLOR_SLIDER = "ColorSlider";
inline const std::string RED_COLOR_SLIDER = "RedColorSlider";
inline const std::string GREEN_COLOR_SLIDER = "GreenColorSlider";
inline const std::string BLUE_COLOR_SLIDER = "BlueColorSlider";
inline const std::string INTEGER_SPINNER = "IntegerSpinner";
inline const std::string FLOAT_SPINNER = "FloatSpinner";
inline const std::string PERCENT_SPINNER = "PercentSpinner";
inline const std::string BEAT_SPINNER = "BeatSpinner";
inline const std::string BPM_SPINNER = "BPMSpinner";
inline const std::string DURATION_SPINNER = "DurationSpinner";
inline const std::string CHOICE_COMBOBOX = "ChoiceCombobox";

// The process-wide set of named style classes: ready-made sheets from which parameter owners
// build their views. Made with its classes on first use, kept until the process ends.
class Manager
{
public:
    static Manager& getInstance();

    // The class's sheet. A name that is no class logs a warning and gives an empty sheet.
    const zk::StyleSheet& getClass(const std::string& name) const;
    bool hasClass(const std::string& name) const;
    // Stores a copy of the sheet under the name unless a class of that name exists already.
    void addClass(const std::string& name, zk::StyleSheet sheet);

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

private:
    Manager();

    // Classes are only added, and map nodes never move: a reference handed out stays valid.
    mutable std::shared_mutex lock;
    std::map<std::string, zk::StyleSheet> classes;
};

// Manager::getInstance().getClass(name).
const zk::StyleSheet& getClass(const std::string& name);

} // namespace style
