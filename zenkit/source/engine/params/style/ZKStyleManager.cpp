/*
 * Builds a table of named style sheets once and answers lookups in it by name. The constructor
 * fills it through the same addClass and getClass that callers use, going from plain sheets to
 * ones that extend a sheet already stored. A reader-writer lock guards the shared map, and an
 * unknown name ends in a logged warning and a shared empty sheet.
 */
#include "params/style/ZKStyleManager.h"

#include "core/ZKLogger.h"

#include <mutex>

namespace style {

Manager& Manager::getInstance()
{
    // Concurrent first callers wait until the constructor has finished, so nobody sees a
    // half-filled table.
    static Manager manager;
    return manager;
}

Manager::Manager()
{
    using zk::StyleSheet;
    // The base must be stored already, or getClass warns and the new class starts from an empty
    // sheet. This getClass is the member: the free function would re-enter getInstance while its
    // static is still being built. It has released its shared lock before addClass asks for the
    // exclusive one.
    const auto derive = [this](const std::string& name, const std::string& base, auto make) {
        addClass(name, make(getClass(base)));
    };

    StyleSheet invisible;
    invisible[visibility::id] = 2LL;
    addClass(INVISIBLE, invisible);
    addClass(DEFAULT_PARAM, StyleSheet());
    addClass(SIMPLE_PARAM, StyleSheet()
                               .with<text_justification>(TextJustification(0))
                               .with<param_menu_enabled>(false)
                               .with<draggable>(false));
    addClass(SLIDER, StyleSheet().with<control_type>(ControlType(6)));
    addClass(SPINNER, StyleSheet().with<control_type>(ControlType(3)).with<drag_type>(DragType(0)));
    derive(INTEGER_SLIDER, SLIDER, [](const StyleSheet& s) {
        return s.with<value_multiplier>(100.0).with<value_increment>(1.0).with<num_decimals>(0);
    });
    derive(PERCENT_SLIDER, SLIDER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(2)).with<value_multiplier>(100.0).with<value_increment>(1.0);
    });
    derive(ANGLE_SLIDER, SLIDER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(3)).with<num_decimals>(2).with<value_increment>(1.0);
    });
    derive(TRANSPORT_SLIDER, SLIDER, [](const StyleSheet& s) { return s.with<value_large_increment>(1000.0); });
    // Two levels deep: control type 6 comes from SLIDER and large increment 1000 from
    // TRANSPORT_SLIDER; the increment and units are added here.
    derive(TRANSPORT_SLIDER_AUDIO, TRANSPORT_SLIDER, [](const StyleSheet& s) {
        return s.with<value_increment>(10.0).with<display_units>(DisplayUnits(6));
    });
    derive(TRANSPORT_SLIDER_VIDEO, TRANSPORT_SLIDER, [](const StyleSheet& s) { return StyleSheet(s); });
    // Replaces the inherited control type 6 with 14; units 2, multiplier 100 and increment 1 stay
    // from PERCENT_SLIDER.
    derive(OPACITY_SLIDER, PERCENT_SLIDER, [](const StyleSheet& s) {
        return s.with<control_type>(ControlType(14)).with<sub_type>(SubType(0)).with<num_decimals>(0);
    });
    derive(COLOR_SLIDER, SLIDER, [](const StyleSheet& s) {
        return s.with<value_multiplier>(255.0).with<value_increment>(1.0).with<num_decimals>(0);
    });
    derive(RED_COLOR_SLIDER, COLOR_SLIDER, [](const StyleSheet& s) { return s.with<primary_color>(zk::Color::red); });
    derive(GREEN_COLOR_SLIDER, COLOR_SLIDER,
           [](const StyleSheet& s) { return s.with<primary_color>(zk::Color::green); });
    derive(BLUE_COLOR_SLIDER, COLOR_SLIDER, [](const StyleSheet& s) { return s.with<primary_color>(zk::Color::blue); });
    derive(INTEGER_SPINNER, SPINNER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(1)).with<num_decimals>(0).with<value_increment>(1.0);
    });
    derive(FLOAT_SPINNER, SPINNER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(0)).with<sub_type>(SubType(0)).with<num_decimals>(2);
    });
    derive(PERCENT_SPINNER, SPINNER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(2)).with<sub_type>(SubType(0)).with<value_multiplier>(100.0);
    });
    derive(BEAT_SPINNER, INTEGER_SPINNER, [](const StyleSheet& s) {
        return s.with<num_decimals>(2).with<display_trailing_zeroes>(false);
    });
    derive(BPM_SPINNER, SPINNER, [](const StyleSheet& s) {
        return s.with<display_units>(DisplayUnits(0)).with<value_increment>(1.0).with<num_decimals>(2);
    });
    derive(DURATION_SPINNER, SPINNER, [](const StyleSheet& s) {
        return s.with<control_type>(ControlType(5))
            .with<display_units>(DisplayUnits(7))
            .with<num_decimals>(3)
            .with<value_increment>(1.0)
            .with<param_menu_enabled>(false);
    });
    addClass(CHOICE_COMBOBOX, StyleSheet().with<control_type>(ControlType(2)));
}

const zk::StyleSheet& Manager::getClass(const std::string& name) const
{
    {
        // The lock covers just the search: the reference may outlive it because classes are never
        // removed, and the warning is logged with no lock held.
        std::shared_lock<std::shared_mutex> read(lock);
        const auto it = classes.find(name);
        if (it != classes.end())
            return it->second;
    }
    // Callers mean the names above; anything else is a slip that must not take the program down.
    zk::logPrint(zk::WARNING, "style::Manager::getClass: there is no style class '%s'; using an empty sheet.",
                 name.c_str());
    static const zk::StyleSheet empty;
    return empty;
}

bool Manager::hasClass(const std::string& name) const
{
    std::shared_lock<std::shared_mutex> read(lock);
    return classes.find(name) != classes.end();
}

void Manager::addClass(const std::string& name, zk::StyleSheet sheet)
{
    // One exclusive lock spans the check and the insertion, so of two threads adding the same name
    // the first wins. The stored copy follows the parameter, which dies on return, so a class ends
    // up independent of its base.
    std::unique_lock<std::shared_mutex> write(lock);
    if (classes.find(name) == classes.end())
        classes.emplace(name, sheet);
}

const zk::StyleSheet& getClass(const std::string& name)
{
    return Manager::getInstance().getClass(name);
}

} // namespace style
