/*
 * Turns style properties, sheets and parameter views into text and compares it with literal
 * strings, so one comparison covers identifiers, stored types and values together. The plain tests
 * look at results that are settled as soon as a call returns. The tests on the StyleFollowingTest
 * fixture change a source, call pump() and then look at the copy, because later values of a source
 * reach its followers through the message queue. The style manager is one instance shared by the
 * tests, so a class added by one of them can be met by another in the same process.
 */
#include "core/tests/LogCapture.h"
#include "core/tests/MessagePumpTest.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using zk::ParamView;
using zk::StyleProperty;
using zk::StyleSheet;
using zk::StyleValue;

// A value as "<alternative>:<payload>", so that a test sees the stored type as well as the value.
std::string describe(const StyleValue& value)
{
    // std::visit needs one return type from all the lambdas, so the bare literals are wrapped in
    // std::string. The prefixes keep values apart that would print alike: an integer 1 gives "i:1"
    // and a double 1 gives "d:1".
    return std::visit(zk::overloaded{
                          [](const zk::NullProperty&) { return std::string("null"); },
                          [](bool b) { return std::string(b ? "b:true" : "b:false"); },
                          [](long long i) { return "i:" + std::to_string(i); },
                          [](double d) {
                              char text[64];
                              // Seventeen significant digits tell any two different doubles apart,
                              // while %g drops trailing zeros, so 100.0 prints as "d:100" and 2.5
                              // as "d:2.5".
                              std::snprintf(text, sizeof(text), "d:%.17g", d);
                              return std::string(text);
                          },
                          [](const std::string& s) { return "s:" + s; },
                          [](const zk::Color& c) { return "c:" + std::to_string(c.rgba()); },
                          [](const style::ViewSize& v) {
                              return "v:" + std::to_string(v.width) + "x" + std::to_string(v.height);
                          },
                          [](const zk::FrameRate& f) {
                              return "f:" + std::to_string(f.numerator) + "/" + std::to_string(f.denominator);
                          },
                      },
                      value);
}

// Every property in identifier order.
std::string describe(const StyleSheet& sheet)
{
    std::string out;
    // The expected strings rely on this order, in which capitals sort before small letters:
    // "Primary Color" comes ahead of "controltype". An empty sheet gives an empty string.
    for (const auto& [id, property] : sheet)
        out += id + "=" + describe(property.getValue()) + ";";
    return out;
}

// The expected colour text is made from rgba() itself, so the tables below do not depend on how a
// colour is packed into a number.
const std::string red = "c:" + std::to_string(zk::Color::red.rgba());
const std::string green = "c:" + std::to_string(zk::Color::green.rgba());
const std::string blue = "c:" + std::to_string(zk::Color::blue.rgba());

// Each class holds exactly its base's properties plus its own, with the stored alternatives.
TEST(StyleManagerTest, EveryClassHoldsExactlyItsProperties)
{
    // Rows spell out inherited properties in full, because comparing the whole text also catches a
    // property too many. The RED_COLOR_SLIDER row, for example, is the COLOR_SLIDER row with
    // "Primary Color" in front.
    const struct
    {
        const std::string& name;
        std::string properties;
    } rows[] = {
        { style::INVISIBLE, "visibility=i:2;" },
        { style::DEFAULT_PARAM, "" },
        { style::SIMPLE_PARAM, "draggable=b:false;parammenuenabled=b:false;textjustification=i:0;" },
        { style::SLIDER, "controltype=i:6;" },
        { style::SPINNER, "controltype=i:3;dragtype=i:0;" },
        { style::INTEGER_SLIDER, "controltype=i:6;numdecimals=i:0;valueincrement=d:1;valuemultiplier=d:100;" },
        { style::PERCENT_SLIDER, "controltype=i:6;displayunits=i:2;valueincrement=d:1;valuemultiplier=d:100;" },
        { style::ANGLE_SLIDER, "controltype=i:6;displayunits=i:3;numdecimals=i:2;valueincrement=d:1;" },
        { style::TRANSPORT_SLIDER, "controltype=i:6;valuelargeincrement=d:1000;" },
        { style::TRANSPORT_SLIDER_AUDIO,
          "controltype=i:6;displayunits=i:6;valueincrement=d:10;valuelargeincrement=d:1000;" },
        { style::TRANSPORT_SLIDER_VIDEO, "controltype=i:6;valuelargeincrement=d:1000;" },
        { style::OPACITY_SLIDER, "controltype=i:14;displayunits=i:2;numdecimals=i:0;subtype=i:0;valueincrement=d:1;"
                                 "valuemultiplier=d:100;" },
        { style::COLOR_SLIDER, "controltype=i:6;numdecimals=i:0;valueincrement=d:1;valuemultiplier=d:255;" },
        { style::RED_COLOR_SLIDER,
          "Primary Color=" + red + ";controltype=i:6;numdecimals=i:0;valueincrement=d:1;valuemultiplier=d:255;" },
        { style::GREEN_COLOR_SLIDER,
          "Primary Color=" + green + ";controltype=i:6;numdecimals=i:0;valueincrement=d:1;valuemultiplier=d:255;" },
        { style::BLUE_COLOR_SLIDER,
          "Primary Color=" + blue + ";controltype=i:6;numdecimals=i:0;valueincrement=d:1;valuemultiplier=d:255;" },
        { style::INTEGER_SPINNER, "controltype=i:3;displayunits=i:1;dragtype=i:0;numdecimals=i:0;valueincrement=d:1;" },
        { style::FLOAT_SPINNER, "controltype=i:3;displayunits=i:0;dragtype=i:0;numdecimals=i:2;subtype=i:0;" },
        { style::PERCENT_SPINNER,
          "controltype=i:3;displayunits=i:2;dragtype=i:0;subtype=i:0;valuemultiplier=d:100;" },
        { style::BEAT_SPINNER, "controltype=i:3;displaytrailingzeroes=b:false;displayunits=i:1;dragtype=i:0;"
                               "numdecimals=i:2;valueincrement=d:1;" },
        { style::BPM_SPINNER, "controltype=i:3;displayunits=i:0;dragtype=i:0;numdecimals=i:2;valueincrement=d:1;" },
        { style::DURATION_SPINNER, "controltype=i:5;displayunits=i:7;dragtype=i:0;numdecimals=i:3;"
                                   "parammenuenabled=b:false;valueincrement=d:1;" },
        { style::CHOICE_COMBOBOX, "controltype=i:2;" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Bound by reference on purpose: a copied sheet follows its source, so the isFollowing()
        // check below would then report on the copy and not on the stored class.
        const StyleSheet& sheet = style::getClass(row.name);
        EXPECT_EQ(describe(sheet), row.properties);
        // A stored class follows nothing: the sheets it was built from are gone.
        for (const auto& entry : sheet)
            EXPECT_FALSE(entry.second.isFollowing()) << entry.first;
    }
    EXPECT_EQ(style::getClass(style::DURATION_SPINNER).size(), 6u);
}

TEST(StyleManagerTest, ClassesAreAddedOnceAndUnknownNamesGiveAnEmptySheet)
{
    style::Manager& manager = style::Manager::getInstance();
    EXPECT_EQ(&manager, &style::Manager::getInstance());
    // The first definition of a name stands. This second one would give control type 3, but the
    // lookup still finds 6.
    manager.addClass(style::SLIDER, StyleSheet().with<style::control_type>(style::ControlType(3)));
    EXPECT_EQ(describe(style::getClass(style::SLIDER)), "controltype=i:6;");

    // The name stays in the shared manager after this test, so another test that wants a class of
    // its own has to choose a different one.
    manager.addClass("TestOnlyClass", style::getClass(style::SPINNER).with<style::num_decimals>(4));
    EXPECT_TRUE(manager.hasClass("TestOnlyClass"));
    EXPECT_EQ(describe(style::getClass("TestOnlyClass")), "controltype=i:3;dragtype=i:0;numdecimals=i:4;");

    // The capture has to exist before the lookup, or the warning would be logged unseen. The
    // lookup itself must not register the name, which the hasClass() check confirms.
    zktest::LogCapture log;
    const StyleSheet& none = style::getClass("NoSuchClass");
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(manager.hasClass("NoSuchClass"));
    EXPECT_TRUE(log.containsText("WARNING: style::Manager::getClass: there is no style class 'NoSuchClass'"));
}

TEST(StylePropertyTest, BoolTestHoldsOnlyForTheBoolTrue)
{
    const struct
    {
        const char* label;
        StyleValue value;
        bool truth;
        bool null;
    } rows[] = {
        { "bool true", StyleValue(true), true, false },
        { "bool false", StyleValue(false), false, false },
        { "integer 1", StyleValue(1LL), false, false },
        { "double 1", StyleValue(1.0), false, false },
        { "text true", StyleValue(std::string("true")), false, false },
        { "null", StyleValue(zk::NullProperty{}), false, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        StyleProperty property;
        // Assigning a StyleValue keeps its alternative as it is, so the integer 1 stays an integer
        // and is not turned into a bool on the way in.
        property = row.value;
        // A false result does not mean that there is no value: five of the six rows convert to
        // false, but just the last of them is null.
        EXPECT_EQ(static_cast<bool>(property), row.truth);
        EXPECT_EQ(property.isNull(), row.null);
    }
    EXPECT_TRUE(StyleProperty().isNull());
}

TEST(StylePropertyTest, SettersStoreTheirAlternative)
{
    // One property goes through all the rows, so each setter after the first also has to replace
    // an alternative of another row.
    StyleProperty p;
    // The row with the bare literal matters because C++ prefers turning a const char* into a bool
    // over building a std::string. Without an overload of its own, "text" would be stored as
    // "b:true".
    const struct
    {
        std::function<void()> set;
        std::string expected;
    } rows[] = {
        { [&] { p = true; }, "b:true" },
        { [&] { p = 7; }, "i:7" },
        { [&] { p = -5LL; }, "i:-5" },
        { [&] { p = 2.5; }, "d:2.5" },
        { [&] { p = "text"; }, "s:text" },
        { [&] { p = std::string("more"); }, "s:more" },
        { [&] { p = zk::Color::red; }, red },
        { [&] { p = style::ViewSize{ 640, -1 }; }, "v:640x-1" },
        { [&] { p = zk::FrameRate(30000, 1001); }, "f:30000/1001" },
    };
    int announced = 0;
    // Immediate delivery lets the counter keep step with the assignments; this test has no message
    // queue to pump.
    zk::Delegate<StyleValue> counter([&](StyleValue) { ++announced; }, zk::TTM_IMMEDIATE);
    p.getSubject().valueChanged.attachDelegate(&counter);
    for (const auto& row : rows)
    {
        row.set();
        EXPECT_EQ(describe(p.getValue()), row.expected);
    }
    // Nine rows give nine announcements, one for each assignment. Neighbouring rows always differ
    // in value, so this says nothing about storing the same value twice.
    EXPECT_EQ(announced, 9);
}

using StyleFollowingTest = zktest::MessagePumpTest<1>;

// A copy takes the source's value and its later values after one pass of the message queue,
// until the copy is given a value of its own.
TEST_F(StyleFollowingTest, CopiesFollowTheirSourceThroughTheMessageQueue)
{
    StyleProperty source;
    source = 3.0;
    // The first value is taken over during construction and needs no pump; later ones do.
    StyleProperty copy(source);
    EXPECT_EQ(describe(copy.getValue()), "d:3");
    EXPECT_TRUE(copy.isFollowing());

    source = 4.0;
    // The change to 4 is still waiting in the queue here. Code that reads a follower right after
    // changing its source sees the old value.
    EXPECT_EQ(describe(copy.getValue()), "d:3");
    pump();
    EXPECT_EQ(describe(copy.getValue()), "d:4");

    // A value of its own ends the link for good, so the 6 given to the source next does not arrive
    // even after a pump.
    copy = 5.0;
    source = 6.0;
    pump();
    EXPECT_EQ(describe(copy.getValue()), "d:5");
    EXPECT_FALSE(copy.isFollowing());

    // Assignment and inherit follow too; detach keeps the value and stops following.
    StyleProperty other;
    // Assigning one property to another takes the current value, 6, at once and sets up following,
    // just as copy construction does.
    other = source;
    EXPECT_EQ(describe(other.getValue()), "d:6");
    source = 7.0;
    pump();
    EXPECT_EQ(describe(other.getValue()), "d:7");
    // Detaching comes before the source changes to 8, so the pump has nothing to deliver and 7
    // remains.
    other.detach();
    source = 8.0;
    pump();
    EXPECT_EQ(describe(other.getValue()), "d:7");

    // A follower outlives its source with the last value it had.
    StyleProperty orphan;
    {
        StyleProperty temporary;
        temporary = std::string("kept");
        // The source dies at the end of this block while the follower lives on, so the follower
        // must not reach for it afterwards.
        orphan.inherit(temporary);
    }
    // Pumping after the source is gone shows that nothing left in the queue disturbs the kept
    // value.
    pump();
    EXPECT_EQ(describe(orphan.getValue()), "s:kept");
    EXPECT_FALSE(orphan.isFollowing());
}

TEST_F(StyleFollowingTest, SheetCopiesFollowPropertyByProperty)
{
    StyleSheet base;
    base[style::num_decimals::id] = 2;
    base[style::value_increment::id] = 1.0;
    // The sheet handed back by with() must still be tied to base for the properties it did not
    // set. Here the decimals remain linked and the increment is cut loose by its new value 5.
    StyleSheet derived = base.with<style::value_increment>(5.0);
    EXPECT_EQ(describe(derived), "numdecimals=i:2;valueincrement=d:5;");

    base[style::num_decimals::id] = 3;
    base[style::value_increment::id] = 9.0;
    pump();
    // The property set on the copy stays; the other follows.
    EXPECT_EQ(describe(derived), "numdecimals=i:3;valueincrement=d:5;");

    // Assignment: the source's properties, and only those.
    StyleSheet assigned;
    // Gives the target a property that base lacks. Without it, an assignment that merely merged
    // the two sheets would pass the check too.
    assigned[style::group::id] = "gone";
    assigned = base;
    EXPECT_EQ(describe(assigned), "numdecimals=i:3;valueincrement=d:9;");
    base[style::num_decimals::id] = 1;
    pump();
    EXPECT_EQ(describe(assigned), "numdecimals=i:1;valueincrement=d:9;");
    // Cuts every property loose in one call and keeps the values, so the decimals stay at 1 when
    // base goes to 0.
    assigned.detachAll();
    base[style::num_decimals::id] = 0;
    pump();
    EXPECT_EQ(describe(assigned), "numdecimals=i:1;valueincrement=d:9;");
}

TEST(StyleSheetTest, LookupsWithAndGet)
{
    StyleSheet sheet;
    // A second, const name for the same sheet picks the const subscript. That one answers an
    // absent identifier with a null property and adds nothing, while the other subscript inserts
    // one, hence sizes 0 and then 1.
    const StyleSheet& constSheet = sheet;
    EXPECT_TRUE(constSheet["absent"].isNull());
    EXPECT_EQ(sheet.size(), 0u);
    EXPECT_TRUE(sheet["absent"].isNull());
    EXPECT_EQ(sheet.size(), 1u);
    // An inserted null property is found like any other, so being present and having a value are
    // separate questions.
    EXPECT_EQ(constSheet.find("absent") != constSheet.end(), true);
    sheet.clear();
    EXPECT_EQ(sheet.size(), 0u);

    // Each with() works on the result of the one before and leaves sheet itself empty, which is
    // why the later check on display units sees a single property.
    const StyleSheet numbers =
        sheet.with<style::num_decimals>(-1).with<style::control_type>(style::ControlType(6)).with<style::primary_color>(
            zk::Color::green);
    // A plain number keeps its sign, so -1 is stored as -1. The enumeration below with all 32 bits
    // set gives 4294967295 instead.
    EXPECT_EQ(describe(numbers), "Primary Color=" + green + ";controltype=i:6;numdecimals=i:-1;");
    // Enumerations are stored as their unsigned 32-bit value.
    EXPECT_EQ(describe(sheet.with<style::display_units>(style::DisplayUnits(0xFFFFFFFFu))), "displayunits=i:4294967295;");
    EXPECT_EQ(numbers.get<style::num_decimals>(), -1);
    EXPECT_EQ(numbers.get<style::control_type>(), style::ControlType(6));

    StyleSheet suffix;
    EXPECT_FALSE(suffix.get<style::custom_suffix>());
    // A stored value of the wrong alternative reads as absent. The number 5 is not converted to
    // the text "5".
    suffix[style::custom_suffix::id] = 5LL;
    EXPECT_FALSE(suffix.get<style::custom_suffix>());
    suffix[style::custom_suffix::id] = " px";
    EXPECT_EQ(suffix.get<style::custom_suffix>(), std::string(" px"));
}

TEST(ParamViewTest, ConstructorsSetTheirProperties)
{
    // The default constructor and those taking enumerations start from three preset properties,
    // whereas a view made from a sheet takes that sheet as it is. The last argument of the "four"
    // row, 99, leaves no trace among the properties.
    const struct
    {
        const char* label;
        ParamView view;
        std::string properties;
    } rows[] = {
        { "default", ParamView(), "controlsize=i:0;dragtype=i:0;showdisabledoptions=b:true;" },
        { "empty sheet", ParamView(StyleSheet()), "" },
        { "class", ParamView(style::getClass(style::SPINNER)), "controltype=i:3;dragtype=i:0;" },
        { "visibility", ParamView(style::Visibility(1)),
          "controlsize=i:0;dragtype=i:0;showdisabledoptions=b:true;visibility=i:1;" },
        { "control type", ParamView(style::ControlType(2)),
          "controlsize=i:0;controltype=i:2;dragtype=i:0;showdisabledoptions=b:true;" },
        { "four", ParamView(style::ControlType(6), style::DisplayUnits(2), style::SubType(0), 99),
          "controlsize=i:0;controltype=i:6;displayunits=i:2;dragtype=i:0;showdisabledoptions=b:true;subtype=i:0;" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(describe(row.view), row.properties);
    }
    // The identifier has a space and capitals, so looking it up by the spelling of the C++ type
    // would miss it.
    EXPECT_EQ(ParamView::animation_visibility::id, "Animation Visibility");
}

TEST(ParamViewTest, SuffixesAndDisplayValues)
{
    // A custom suffix that is a text comes first, then the display units, provided they are stored
    // as an integer: 2 gives " %", but 2.0 gives nothing. Units without a suffix, such as 5 and 7,
    // give an empty string.
    const struct
    {
        const char* label;
        std::function<void(ParamView&)> setup;
        std::string suffix;
    } suffixes[] = {
        { "none", [](ParamView&) {}, "" },
        { "percent", [](ParamView& v) { v[style::display_units::id] = 2; }, " %" },
        { "degrees", [](ParamView& v) { v[style::display_units::id] = 3; }, "\x20\xC2\xB0" },
        { "decibel", [](ParamView& v) { v[style::display_units::id] = 4; }, " dB" },
        { "ms", [](ParamView& v) { v[style::display_units::id] = 6; }, " ms" },
        { "units 5", [](ParamView& v) { v[style::display_units::id] = 5; }, "" },
        { "units 7", [](ParamView& v) { v[style::display_units::id] = 7; }, "" },
        { "units as double", [](ParamView& v) { v[style::display_units::id] = 2.0; }, "" },
        { "custom wins",
          [](ParamView& v) {
              v[style::display_units::id] = 2;
              // With both set, the custom text replaces the unit's suffix and is not joined to it.
              v[style::custom_suffix::id] = " px";
          },
          " px" },
        { "custom not a text",
          [](ParamView& v) {
              v[style::display_units::id] = 2;
              // A number is no usable suffix, so the view falls back to the percent sign of its
              // units.
              v[style::custom_suffix::id] = 1LL;
          },
          " %" },
    };
    for (const auto& row : suffixes)
    {
        SCOPED_TRACE(row.label);
        // A fresh view for each row, because the setups add properties and do not take any away.
        ParamView view;
        row.setup(view);
        EXPECT_EQ(view.getDisplaySuffix(), row.suffix);
    }

    // Large numbers are written out in full, without an exponent. -0.125 is exact in binary and
    // lies halfway between two results, and the even last digit wins, giving "-0.12".
    const struct
    {
        double value;
        StyleValue decimals; // null: no "numdecimals"
        std::string text;
    } values[] = {
        { 0.5, StyleValue(), "0.50" },
        { 12.3456, StyleValue(1LL), "12.3" },
        { 3.0, StyleValue(0LL), "3" },
        { 1e21, StyleValue(0LL), "1000000000000000000000" },
        { -0.125, StyleValue(2LL), "-0.12" },
        { 2.0, StyleValue(1.5), "2.00" },   // not an integer: the default
        { 3.0, StyleValue(-1LL), "3" },     // no decimals
        { 0.1, StyleValue(1000LL), "0.1000000000000000055511151231257827021182" }, // at most 40
    };
    for (const auto& row : values)
    {
        SCOPED_TRACE(row.value);
        ParamView view;
        // The property is left out altogether for a null row, so that the default of two decimals
        // is reached through an absent property and not through a null one.
        if (!std::holds_alternative<zk::NullProperty>(row.decimals))
            view[style::num_decimals::id] = row.decimals;
        EXPECT_EQ(view.getDisplayValue(row.value), row.text);
    }
}

TEST(ParamViewTest, SectionsAreKeptByCopiesAndFound)
{
    ParamView view;
    view.setComboboxSections({ { 0, "First" }, { 4, "Second" } });
    view.setChoiceSeparatedSections({ { 0, 1 }, { 2, 3, 4 } });
    // Asserted, since the next line dereferences the pointer.
    ASSERT_NE(view.getComboboxSectionForChoice(4), nullptr);
    EXPECT_EQ(view.getComboboxSectionForChoice(4)->title, "Second");
    // A section is found by the choice it starts at. Choice 2 lies between the starts 0 and 4, and
    // gives null rather than "First".
    EXPECT_EQ(view.getComboboxSectionForChoice(2), nullptr);

    const ParamView copy(view);
    EXPECT_EQ(copy.getComboboxSections(), view.getComboboxSections());
    EXPECT_EQ(copy.getChoiceSeparatedSections(), view.getChoiceSeparatedSections());
    // The sections are held beside the properties, so with() has to carry them over as well. The
    // new view gets the percent units and the original does not.
    const ParamView with = view.with<style::display_units>(style::DisplayUnits(2));
    EXPECT_EQ(with.getComboboxSections().size(), 2u);
    EXPECT_EQ(with.getDisplaySuffix(), " %");
    EXPECT_EQ(view.getDisplaySuffix(), "");

    ParamView assigned;
    assigned = view;
    EXPECT_EQ(assigned.getChoiceSeparatedSections(), view.getChoiceSeparatedSections());
    // Self-assignment must not empty the sections before copying them.
    assigned = assigned;
    EXPECT_EQ(assigned.getComboboxSections().size(), 2u);
    // Held by value, so the final comparison is against an independent copy and not against the
    // list being set.
    const auto own = assigned.getComboboxSections();
    assigned.setComboboxSections(own);
    EXPECT_EQ(assigned.getComboboxSections(), own);
}

} // namespace
