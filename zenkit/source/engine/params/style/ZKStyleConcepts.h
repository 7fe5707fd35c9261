/*
 * Builds a compile-time list of style properties in which each entry is a distinct struct, so code
 * can pick a property by type and get both its key and its value type from that one name. The
 * structs carry no per-object data; the key is a static string and the value type an inherited
 * alias. A macro stamps them out and is undefined at the end, so new entries belong above that
 * point. The small enumerations keep numeric settings of different meaning from being mixed up by
 * the compiler.
 */
#pragma once

// The style vocabulary shared by parameter views and the user-interface library: one small type
// per concept, naming the property (its `id`, the key in a style sheet) and the type of value it
// takes (`type`). Integers and enumerations are stored in a property as 64-bit integers.

#include "animation/time/ZKFrameRate.h"
#include "math/ZKColor.h"

#include <cstdint>
#include <string>

namespace style {

// A view size in pixels.
struct ViewSize
{
    int32_t width = 0;
    int32_t height = 0;

    // Compares both members; the compiler derives != from it. A member added later joins the
    // comparison by itself.
    bool operator==(const ViewSize& other) const = default;
};

// Enumerations carried by style properties. The library gives values only by number (control
// type 6 is a slider, display units 2 is percent, ...); the user-interface library gives them
// their meaning.
enum class DragType : uint32_t
{
};
// No enumerators are declared, but the fixed underlying type makes every 32-bit number a valid
// value. ControlType{6} compiles, while a plain 6 does not convert by itself.
enum class ControlType : uint32_t
{
};
enum class Visibility : uint32_t
{
};
// Also unsigned 32-bit, so a value fits the 64-bit integer a property stores without loss or
// change of sign.
enum class DisplayUnits : uint32_t
{
};
enum class SubType : uint32_t
{
};
enum class ShowInGroupHeader : uint32_t
{
};
enum class TextJustification : uint32_t
{
};

// Supplies only the value type. The key cannot live here, because concepts with the same T share
// this base and would then share one key.
template <typename T>
struct Concept
{
    using type = T;
};

// Inline so that sheets built by other start-up code never meet an identifier not yet made.
#define ZK_STYLE_CONCEPT(concept_name, value_type, text)                                                              \
    struct concept_name : Concept<value_type>                                                                         \
    {                                                                                                                 \
        static inline const std::string id{ text };                                                                   \
    }

// A value type containing a comma, such as a map with two template arguments, would be split by
// the macro; give it an alias first. The key is what a sheet is searched by, so changing its text
// cuts off sheets that use the old one, whereas renaming the struct only affects code.
ZK_STYLE_CONCEPT(minimum_size, ViewSize, "Minimum Size");
ZK_STYLE_CONCEPT(desired_size, ViewSize, "Desired Size");
ZK_STYLE_CONCEPT(maximum_size, ViewSize, "Maximum Size");
// Single lengths are plain 64-bit integers, unlike the sizes above, which carry width and height
// together in one value.
ZK_STYLE_CONCEPT(header_width, long long, "Header Width");
ZK_STYLE_CONCEPT(header_height, long long, "Header Height");
ZK_STYLE_CONCEPT(line_height, long long, "Line Height");
ZK_STYLE_CONCEPT(margin_top, long long, "Margin Top");
ZK_STYLE_CONCEPT(margin_right, long long, "Margin Right");
ZK_STYLE_CONCEPT(margin_bottom, long long, "Margin Bottom");
ZK_STYLE_CONCEPT(margin_left, long long, "Margin Left");
ZK_STYLE_CONCEPT(spacing_x, long long, "Spacing X");
ZK_STYLE_CONCEPT(spacing_y, long long, "Spacing Y");
ZK_STYLE_CONCEPT(orientation, long long, "Orientation");
ZK_STYLE_CONCEPT(font_typeface, std::string, "Font Typeface");
ZK_STYLE_CONCEPT(font_size, double, "Font Size");
ZK_STYLE_CONCEPT(text_color, zk::Color, "Text Color");
// Text, background, primary, secondary and border each have a base, a hover and a highlight colour
// under separate keys. Nothing here links the three, so setting the base leaves the other two as
// they are.
ZK_STYLE_CONCEPT(text_hover_color, zk::Color, "Text Hover Color");
ZK_STYLE_CONCEPT(text_highlight_color, zk::Color, "Text Highlight Color");
ZK_STYLE_CONCEPT(background_color, zk::Color, "Background Color");
ZK_STYLE_CONCEPT(background_hover_color, zk::Color, "Background Hover Color");
ZK_STYLE_CONCEPT(background_highlight_color, zk::Color, "Background Highlight Color");
ZK_STYLE_CONCEPT(primary_color, zk::Color, "Primary Color");
ZK_STYLE_CONCEPT(primary_hover_color, zk::Color, "Primary Hover Color");
ZK_STYLE_CONCEPT(primary_highlight_color, zk::Color, "Primary Highlight Color");
ZK_STYLE_CONCEPT(secondary_color, zk::Color, "Secondary Color");
ZK_STYLE_CONCEPT(secondary_hover_color, zk::Color, "Secondary Hover Color");
ZK_STYLE_CONCEPT(secondary_highlight_color, zk::Color, "Secondary Highlight Color");
ZK_STYLE_CONCEPT(unavailable_color, zk::Color, "Unavailable Color");
ZK_STYLE_CONCEPT(border_color, zk::Color, "Border Color");
ZK_STYLE_CONCEPT(border_hover_color, zk::Color, "Border Hover Color");
ZK_STYLE_CONCEPT(border_highlight_color, zk::Color, "Border Highlight Color");
// An integer and not a bool, unlike the flags below, so reading it as bool asks for the wrong
// value type.
ZK_STYLE_CONCEPT(selected, long long, "Selected");
ZK_STYLE_CONCEPT(mouse_state, long long, "Mouse State");
ZK_STYLE_CONCEPT(removable, bool, "Removable");
ZK_STYLE_CONCEPT(name_editable, bool, "Name Editable");
// From here on the keys are lower case without spaces, so "Control Size" would not equal this one.
// Take the exact text from the id and do not derive it from the struct name.
ZK_STYLE_CONCEPT(control_size, long long, "controlsize");
ZK_STYLE_CONCEPT(drag_type, DragType, "dragtype");
ZK_STYLE_CONCEPT(control_type, ControlType, "controltype");
ZK_STYLE_CONCEPT(value_increment, double, "valueincrement");
ZK_STYLE_CONCEPT(value_large_increment, double, "valuelargeincrement");
ZK_STYLE_CONCEPT(value_multiplier, double, "valuemultiplier");
ZK_STYLE_CONCEPT(visibility, Visibility, "visibility");
ZK_STYLE_CONCEPT(show_disabled_options, bool, "showdisabledoptions");
ZK_STYLE_CONCEPT(text_option_not_available, std::string, "textoptionnotavailable");
ZK_STYLE_CONCEPT(show_in_group_header, ShowInGroupHeader, "showingroupheader");
ZK_STYLE_CONCEPT(hide_flags, long long, "hideflags");
ZK_STYLE_CONCEPT(display_units, DisplayUnits, "displayunits");
ZK_STYLE_CONCEPT(sub_type, SubType, "subtype");
ZK_STYLE_CONCEPT(enabled, bool, "enabled");
ZK_STYLE_CONCEPT(display_trailing_zeroes, bool, "displaytrailingzeroes");
ZK_STYLE_CONCEPT(display_value_description, bool, "displayvaluedescription");
ZK_STYLE_CONCEPT(frame_rate, zk::FrameRate, "framerate");
// Declared as int although a property holds 64 bits, so code going through this type works within
// the range of int.
ZK_STYLE_CONCEPT(num_decimals, int, "numdecimals");
ZK_STYLE_CONCEPT(custom_suffix, std::string, "customsuffix");
ZK_STYLE_CONCEPT(draggable, bool, "draggable");
ZK_STYLE_CONCEPT(needs_right_button_callback, bool, "needsrightbuttoncallback");
ZK_STYLE_CONCEPT(scroll_wheel_enabled, bool, "scrollwheelenabled");
ZK_STYLE_CONCEPT(group, std::string, "group");
ZK_STYLE_CONCEPT(title, std::string, "title");
ZK_STYLE_CONCEPT(param_menu_enabled, bool, "parammenuenabled");
ZK_STYLE_CONCEPT(text_justification, TextJustification, "textjustification");
// A double despite being a count, so it falls outside the rule that integers are stored as 64-bit
// integers.
ZK_STYLE_CONCEPT(grid_step_count, double, "gridstepcount");
ZK_STYLE_CONCEPT(show_presets_button, bool, "showpresetsbutton");

#undef ZK_STYLE_CONCEPT

} // namespace style
