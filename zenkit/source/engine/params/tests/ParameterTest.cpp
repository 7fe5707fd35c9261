/*
 * Checks how typed parameters store, announce, name, write and read their values. The set and
 * reset tests attach a recording listener to a parameter, change it, then compare the recorded
 * calls or their compact trace with the expected ones. The XML tests send values through
 * writeState, and either Python's parser or readState takes the element back, so text form and
 * round trip are checked apart. The last tests use the shared defaults, which are reached through
 * static functions and outlive the parameters and listeners that join them, so their names must
 * not clash with those of other tests.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

using zk::ChangeSource;
using zk::ChangeType;
using zk::ValueChangeInfo;
using zktest::RecordingListener;

// Counts the kind hook.
class HookedParam : public zk::Parameter<int>
{
public:
    // Value and default are separate arguments, so the matrix test can start at 5 with a default
    // of 0.
    HookedParam(int value, int defaultValue) : zk::Parameter<int>("Hooked", value, defaultValue, {}) {}
    // Runs only when the stored value really differs. A repeated value of type 2 reaches the
    // listener but not this hook, and a type 1 change reaches the hook but not the listener.
    void absoluteValueChangedDerived(ValueChangeInfo) override { ++hooks; }
    int hooks = 0;
};

// Change type (0, 1, 2, and 3 resolved through each default type) x (value differs, equal,
// equal from an animation): what setValue returns, how often the hook runs, how often
// valueChanged is called.
TEST(ParameterTest, SetValueMatrix)
{
    // Unscoped on purpose: std::to_string(r.what) in the row label needs the implicit conversion
    // to an integer.
    enum Case
    {
        Differs,
        Equal,
        EqualFromAnimation
    };
    const struct
    {
        int changeType;
        int defaultType; // the parameter's default change type
        Case what;
        // Expected return of setValue. It can be true though the value stayed the same: an equal
        // value from an animation returns true for every type in the table, even for type 1, where
        // no listener is called.
        bool result;
        int hooks;
        // Number of valueChanged calls expected. For example { 2, 0, Equal, true, 0, 1 } sets 5
        // over 5: the hook stays at 0 while the listener hears one call.
        int valueChanged;
    } rows[] = {
        { 0, 0, Differs, true, 1, 1 },  { 0, 0, Equal, false, 0, 0 }, { 0, 0, EqualFromAnimation, true, 0, 1 },
        { 1, 0, Differs, true, 1, 0 },  { 1, 0, Equal, false, 0, 0 }, { 1, 0, EqualFromAnimation, true, 0, 0 },
        { 2, 0, Differs, true, 1, 1 },  { 2, 0, Equal, true, 0, 1 },  { 2, 0, EqualFromAnimation, true, 0, 1 },
        { 3, 0, Differs, true, 1, 1 },  { 3, 0, Equal, false, 0, 0 }, { 3, 0, EqualFromAnimation, true, 0, 1 },
        { 3, 1, Differs, true, 1, 0 },  { 3, 1, Equal, false, 0, 0 }, { 3, 1, EqualFromAnimation, true, 0, 0 },
        { 3, 2, Differs, true, 1, 1 },  { 3, 2, Equal, true, 0, 1 },  { 3, 2, EqualFromAnimation, true, 0, 1 },
        // A default type of 3 left in place tells nobody.
        { 3, 3, Differs, true, 1, 0 },  { 3, 3, Equal, false, 0, 0 }, { 3, 3, EqualFromAnimation, true, 0, 0 },
        // Explicit types are not replaced by the default type.
        { 2, 1, Equal, true, 0, 1 },    { 0, 2, Equal, false, 0, 0 },
    };
    // Only the address of this variable matters. It serves as the originator, and the loop below
    // checks that the same pointer reaches the listener.
    int tag = 0;
    for (const auto& r : rows)
    {
        // A new parameter for each row puts the value back to 5 and the hook count back to 0, so
        // no row depends on the one before it.
        HookedParam param(5, 0);
        param.setDefaultChangeType(static_cast<ChangeType>(r.defaultType));
        RecordingListener listener;
        param.addListener(listener, false);
        const ChangeSource source = r.what == EqualFromAnimation ? ChangeSource::Animation : ChangeSource::OSC;
        // The time 42.0 and the flags 9 are marks to look for in the recorded calls. They show
        // that setValue hands the caller's information on instead of building its own.
        const ValueChangeInfo info = ValueChangeInfo(static_cast<ChangeType>(r.changeType), source, &tag, 42.0).withFlags(9);
        // The parameter holds 5, so 6 is the differing value, and 5 serves both equal cases, which
        // differ only in their source.
        const int newValue = r.what == Differs ? 6 : 5;
        const std::string row = "type " + std::to_string(r.changeType) + " default " +
                                std::to_string(r.defaultType) + " case " + std::to_string(r.what);
        EXPECT_EQ(param.setValue(newValue, info), r.result) << row;
        EXPECT_EQ(param.getValue(), newValue) << row;
        EXPECT_EQ(param.hooks, r.hooks) << row;
        EXPECT_EQ(listener.valueCalls(), r.valueChanged) << row;
        EXPECT_EQ(listener.stateCalls(), 0) << row;
        // Rows that expect no call skip this loop. The count of value calls above is what catches
        // a missing or an extra one.
        for (const auto& heard : listener.calls())
        {
            EXPECT_EQ(heard.info.stateChange, zk::StateChange_Value) << row;
            EXPECT_EQ(heard.info.source, source) << row;
            EXPECT_EQ(heard.info.originator, &tag) << row;
            EXPECT_EQ(heard.info.time, 42.0) << row;
            EXPECT_EQ(heard.info.flags, 9) << row;
        }
    }
}

// NaN compares unequal even to itself. Setting NaN over NaN therefore counts as a change, and a
// parameter whose value and default are both NaN is not at its default.
TEST(ParameterTest, NotANumberIsAlwaysAChange)
{
    zk::Param<float> param("Nan", std::numeric_limits<float>::quiet_NaN());
    RecordingListener listener;
    param.addListener(listener, false);
    EXPECT_TRUE(param.setValue(std::numeric_limits<float>::quiet_NaN(), ValueChangeInfo(0.0)));
    EXPECT_EQ(listener.valueCalls(), 1);
    EXPECT_FALSE(param.isAtDefault());
}

TEST(ParameterTest, ResetToDefault)
{
    // The single number becomes both value and default, so the first reset finds the parameter
    // already at 3.
    zk::Param<int> param("Reset", 3);
    RecordingListener listener;
    param.addListener(listener, false);
    param.resetToDefault(ValueChangeInfo(ChangeSource::GUI, 0.0));
    // A reset with nothing to change still reports its S entry, but no V entry. It also shows that
    // adding the listener with false records nothing by itself.
    EXPECT_EQ(listener.trace(), "S2/0");

    // A silent change takes the value away from its default without a value call, which gives the
    // next reset something to do.
    param.setValue(8, ValueChangeInfo(zk::ChangeType_Silent, 0.0));
    EXPECT_FALSE(param.isAtDefault());
    listener.clear();
    param.resetToDefault(ValueChangeInfo(ChangeSource::GUI, 0.0));
    // The value call comes before the state call, so a listener that hears of the reset has
    // already been told of the new value.
    EXPECT_EQ(listener.trace(), "V16 S2/0");
    EXPECT_EQ(param.getValue(), 3);
    EXPECT_TRUE(param.isAtDefault());

    // A new default leaves the value and tells nobody.
    listener.clear();
    // The parameter is at its default of 3 when the default becomes 4. The value does not follow,
    // unlike that of a parameter joined to a shared default, as tested further below.
    param.setDefaultValue(4);
    EXPECT_EQ(param.getValue(), 3);
    EXPECT_EQ(listener.trace(), "");
}

// Pins two texts for each value type: the printed value and the node name. Floating-point values
// print with six significant digits, so 1234567.0 becomes 1.23457e+06.
TEST(ParameterTest, ValueTextsAndNodeNames)
{
    const struct
    {
        const char* name;
        // A factory rather than an object, since the rows differ in type and the loop needs a
        // second parameter of the same kind to compare with.
        std::function<std::unique_ptr<zk::ParamBase>()> make;
        const char* text;
        // Param<bool> reports RangedParam[bool], whereas the factory test below gets a
        // Parameter[bool] from XML. The two forms of a bool parameter can be told apart by this
        // name.
        const char* node;
    } cases[] = {
        { "bool (ranged)", [] { return std::make_unique<zk::Param<bool>>("p", true); }, "1", "RangedParam[bool]" },
        { "int", [] { return std::make_unique<zk::Param<int>>("p", -42); }, "-42", "Parameter[int]" },
        { "float 0.1", [] { return std::make_unique<zk::Param<float>>("p", 0.1f); }, "0.1", "Parameter[float]" },
        { "double 1234567", [] { return std::make_unique<zk::Param<double>>("p", 1234567.0); }, "1.23457e+06",
          "Parameter[double]" },
        { "unsigned long", [] { return std::make_unique<zk::Param<unsigned long>>("p", 18446744073709551615ul); },
          "18446744073709551615", "Parameter[unsigned long]" },
        { "unsigned long long",
          [] { return std::make_unique<zk::Parameter<unsigned long long>>("p", 7ull, 0ull, nullptr); }, "7",
          "Parameter[unsigned long long]" },
        { "text", [] { return std::make_unique<zk::Param<std::string>>("p", "a b"); }, "a b",
          "Parameter[std::string]" },
        { "file", [] { return std::make_unique<zk::Param<zk::File>>("p", zk::File("/tmp/a b.mov")); }, "/tmp/a b.mov",
          "Parameter[N2zk4FileE]" },
        { "colour", [] { return std::make_unique<zk::Parameter<zk::Color>>("p", zk::Color(1, 1, 1, 1), zk::Color(), nullptr); },
          "4294967295", "Parameter[zk::Color]" },
        { "frame rate", [] { return std::make_unique<zk::Param<zk::FrameRate>>("p", zk::FrameRate(25, 1)); }, "1638401",
          "Parameter[N2zk9FrameRateE]" },
        { "fourcc",
          [] {
              // The four characters are packed with the first one in the highest byte: 'j', 'p',
              // 'e', 'g' are 0x6A, 0x70, 0x65, 0x67, and 0x6A706567 is 1785750887.
              return std::make_unique<zk::Parameter<zk::CodecFourCC>>("p", zk::CodecFourCC('j', 'p', 'e', 'g'),
                                                                       zk::CodecFourCC(), nullptr);
          },
          "1785750887", "Parameter[N2zk11CodecFourCCE]" },
        { "colour space",
          [] {
              // The enumerator prints as its number, here 2020, so changing the numbers behind
              // this enumeration would change the text.
              return std::make_unique<zk::Parameter<zk::YUVColorSpace>>("p", zk::YUVColorSpace::BT2020,
                                                                        zk::YUVColorSpace::BT709, nullptr);
          },
          "2020", "Parameter[N2zk13YUVColorSpaceE]" },
        { "colour range",
          [] {
              return std::make_unique<zk::Parameter<zk::YUVColorRange>>("p", zk::YUVColorRange::SMPTE,
                                                                        zk::YUVColorRange::FullRGB, nullptr);
          },
          "1", "Parameter[N2zk13YUVColorRangeE]" },
    };
    for (const auto& c : cases)
    {
        // This parameter stays alive while the loop makes a second one for the address check.
        // Equal addresses therefore mean that the two objects share one name string, not that one
        // took over the other's memory.
        auto param = c.make();
        EXPECT_EQ(param->getValueAsString(), c.text) << c.name;
        EXPECT_EQ(param->getParamNodeName(), c.node) << c.name;
        // Built once and kept.
        EXPECT_EQ(&param->getParamNodeName(), &c.make()->getParamNodeName()) << c.name;
    }
    // The library's value classes are named as g++ names their types.
    const struct
    {
        // A std::string copy, because the parameters that supply the names are temporaries and are
        // gone once the array has been built.
        std::string node;
        const char* typeName;
    } classes[] = {
        { zk::Param<zk::File>("p", zk::File()).getParamNodeName(), typeid(zk::File).name() },
        { zk::Param<zk::FrameRate>("p", zk::FrameRate()).getParamNodeName(), typeid(zk::FrameRate).name() },
        { zk::Parameter<zk::CodecFourCC>("p", {}, {}, nullptr).getParamNodeName(), typeid(zk::CodecFourCC).name() },
        { zk::Parameter<zk::YUVColorSpace>("p", {}, {}, nullptr).getParamNodeName(), typeid(zk::YUVColorSpace).name() },
        { zk::Parameter<zk::YUVColorRange>("p", {}, {}, nullptr).getParamNodeName(), typeid(zk::YUVColorRange).name() },
    };
    // The literals in the first table spell out the same names. This loop ties them to typeid, so
    // a compiler with another naming scheme for types would fail here.
    for (const auto& c : classes)
        EXPECT_EQ(c.node, std::string("Parameter[") + c.typeName + "]");
}

TEST(ParameterTest, TextAndFileParametersAreNotAnimated)
{
    EXPECT_FALSE(zk::Param<std::string>("t", "").isAnimationEnabled());
    EXPECT_FALSE(zk::Param<zk::File>("f", zk::File()).isAnimationEnabled());
    EXPECT_TRUE(zk::Param<double>("d", 0.0).isAnimationEnabled());
    EXPECT_TRUE(zk::Param<bool>("b", false).isAnimationEnabled());

    // Declaring forms.
    const zk::Param<int> fromFlag("Switch", true);
    // The bool argument converts to the int 1 and, as the only one given, sets both the value and
    // the default.
    EXPECT_EQ(fromFlag.getValue(), 1);
    EXPECT_EQ(fromFlag.getDefaultValue(), 1);
    // With two arguments the value comes first and the default second. Swapping them would still
    // compile, which is why both are checked.
    const zk::Param<bool> withDefault("Flag", false, true);
    EXPECT_FALSE(withDefault.getValue());
    EXPECT_TRUE(withDefault.getDefaultValue());
}

// Returns an empty string when writeState gives no element, as for an unforced write at the
// default value. The text is made while the local document still exists, so callers hold nothing
// that depends on it.
std::string writeToText(zk::ParamBase& param, bool force)
{
    zk::XmlDocument document;
    zk::XmlNode* element = param.writeState(document, force);
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

// Lets the table rows pass a temporary parameter. Inside, the named argument is an lvalue, so the
// call picks the overload above and does not recurse.
std::string writeToText(zk::ParamBase&& param, bool force)
{
    return writeToText(param, force);
}

// Python's own XML parser reads each element (one per line): tag, then each attribute in
// document order.
std::vector<std::string> readWithPython(const std::vector<std::string>& elements)
{
    std::string input;
    for (std::string line : elements)
    {
        // The script takes one element per line, so a line break inside an element would cut it
        // into two broken ones. The loop variable is a copy, which leaves the caller's texts as
        // they were.
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        input += line + "\n";
    }
    // The parser decodes entities, so the printed attributes show the real characters and not the
    // escaped form. An empty input line would make ET.fromstring raise an error, so each text
    // passed in has to hold an element.
    const std::string out = zktest::runPython("import sys, xml.etree.ElementTree as ET\n"
                                              "for line in sys.stdin:\n"
                                              "    e = ET.fromstring(line)\n"
                                              "    print(e.tag, ' '.join(k + '=' + v for k, v in e.attrib.items()))\n",
                                              input);
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(ParameterTest, WritesItsElement)
{
    zk::Param<float> gain("Gain", 1.0f);
    EXPECT_EQ(writeToText(gain, false), ""); // at its default: nothing
    // Moves the value away from 1 so that the unforced write in the table yields an element:
    // "default=1 value=0.5".
    gain.setValue(0.5f, ValueChangeInfo(0.0));

    // Storage "always" adds its attribute first; an alternative name follows the name.
    zk::Param<int> stored("s", 1);
    // This parameter stays at its default of 1 and is written without force. Without this setting
    // it would give no element, as gain did above.
    stored.setStorage(zk::XmlCapable::STORAGE_ALWAYS);
    stored.setAltName("Shown");

    const struct
    {
        const char* name;
        std::function<std::string()> write;
        // What the Python script prints: the tag, then name=value pairs. Unsigned long, frame rate
        // and colour range have no T attribute, while unsigned long long is written as UINT64.
        const char* expected;
    } cases[] = {
        { "float away from its default", [&] { return writeToText(gain, false); },
          "Param name=Gain T=FLOAT default=1 value=0.5" },
        { "storage and alternative name", [&] { return writeToText(stored, false); },
          "Param storage=0 name=s altName=Shown T=INT32 default=1 value=1" },
        { "unsigned long: no T", [] { return writeToText(zk::Param<unsigned long>("n", 5ul), true); },
          "Param name=n default=5 value=5" },
        { "int", [] { return writeToText(zk::Param<int>("n", -3), true); }, "Param name=n T=INT32 default=-3 value=-3" },
        { "unsigned long long",
          [] { return writeToText(zk::Parameter<unsigned long long>("n", 1ull, 2ull, nullptr), true); },
          "Param name=n T=UINT64 default=2 value=1" },
        { "bool", [] { return writeToText(zk::Param<bool>("n", false, true), true); },
          "Param name=n T=BOOL default=1 value=0" },
        { "text with markup", [] { return writeToText(zk::Param<std::string>("n", "<a & \"b\">"), true); },
          "Param name=n T=STRING default=<a & \"b\"> value=<a & \"b\">" },
        { "file", [] { return writeToText(zk::Param<zk::File>("n", zk::File("/x/y.mov")), true); },
          "Param name=n T=FILE default=/x/y.mov value=/x/y.mov" },
        { "colour",
          [] {
              // Channels become bytes by cutting off the fraction: 0.5 * 255 = 127.5 gives 127
              // (0x7F) and 0.25 * 255 = 63.75 gives 63 (0x3F). The result 0xFF3F7FFF is
              // 4282351615.
              return writeToText(zk::Parameter<zk::Color>("n", zk::Color(1, 0.5f, 0.25f, 1), zk::Color(), nullptr), true);
          },
          "Param name=n T=COLOR default=0 value=4282351615" },
        { "frame rate", [] { return writeToText(zk::Param<zk::FrameRate>("n", zk::FrameRate(30000, 1001)), true); },
          "Param name=n default=1966081001 value=1966081001" },
        { "colour range",
          [] {
              // The default differs from the value, so the row shows that each attribute gets its
              // own number: 0 for FullRGB and 1 for SMPTE.
              return writeToText(
                  zk::Parameter<zk::YUVColorRange>("n", zk::YUVColorRange::SMPTE, zk::YUVColorRange::FullRGB, nullptr),
                  true);
          },
          "Param name=n default=0 value=1" },
    };
    // Everything is written first and handed over together, so one run of Python reads all the
    // rows.
    std::vector<std::string> written;
    for (const auto& c : cases)
        written.push_back(c.write());
    const std::vector<std::string> read = readWithPython(written);
    // Results are matched to rows by index, so the loop may only run when there is one output line
    // for each element.
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], cases[i].expected) << cases[i].name << ": " << written[i];
}

// Uses EXPECT since the ASSERT macros work only in functions that return void. Callers keep the
// returned document in a variable for as long as they use its nodes.
zk::XmlDocumentPtr parse(const std::string& text)
{
    auto document = zk::XmlUtils::loadXmlFromString(text, false);
    EXPECT_TRUE(document) << text;
    return document;
}

TEST(ParameterTest, ReadingReportsANewValueBeforeTheRead)
{
    zk::Param<double> param("Level", 0.25);
    RecordingListener listener;
    param.addListener(listener, false);
    auto same = parse("<Param name=\"Level\" T=\"DOUBLE\" value=\"0.25\"/>");
    param.readState(same->first_node(), false);
    // The value read equals the one held, so there is no V entry, but the read itself is still
    // reported.
    EXPECT_EQ(listener.trace(), "S4/0");

    listener.clear();
    auto other = parse("<Param name=\"Level\" T=\"DOUBLE\" default=\"0.5\" value=\"0.75\"/>");
    param.readState(other->first_node(), false);
    // By the time the S entry arrives the new value has been announced. A listener that waits for
    // the end of a read can rely on this order.
    EXPECT_EQ(listener.trace(), "V512 S4/0");
    EXPECT_EQ(param.getValue(), 0.75);
    EXPECT_EQ(param.getDefaultValue(), 0.5);

    // Another element name is not read unless asked to ignore it.
    listener.clear();
    auto renamed = parse("<Other value=\"0.1\"/>");
    param.readState(renamed->first_node(), false);
    // An element that is refused for its name leaves no trace at all, not even the S entry that an
    // unchanged read gives.
    EXPECT_EQ(listener.trace(), "");
    param.readState(renamed->first_node(), true);
    EXPECT_EQ(listener.trace(), "V512 S4/0");
    EXPECT_EQ(param.getValue(), 0.1);

    // Attribute names are matched exactly; missing ones leave the field.
    auto upper = parse("<Param VALUE=\"9\"/>");
    param.readState(upper->first_node(), false);
    EXPECT_EQ(param.getValue(), 0.1);
    // The default still comes from the element with 0.5: neither the renamed element nor this one
    // has a "default" attribute.
    EXPECT_EQ(param.getDefaultValue(), 0.5);
}

// The T attribute chooses the type that is built, not the Parameter<float> through which the
// function is called. A missing or unsupported T, including UINT32 and UINT64, builds nothing.
TEST(ParameterTest, FactoryBuildsPlainParameters)
{
    const struct
    {
        const char* xml;
        const char* node; // null: nothing is built
        std::string value;
        // Where the XML gives no default, the numeric and bool rows end up with 1 and the string
        // row with an empty text. A missing value does not stop the build: the bare FLOAT row
        // holds 1.
        std::string defaultValue;
        const char* name;
    } cases[] = {
        { "<Param name=\"u\" T=\"UINT64\" value=\"3\"/>", nullptr, "", "", "" },
        { "<Param name=\"u\" T=\"UINT32\" value=\"3\"/>", nullptr, "", "", "" },
        { "<Param name=\"u\" value=\"3\"/>", nullptr, "", "", "" },
        { "<Param name=\"b\" T=\"BOOL\" value=\"0\"/>", "Parameter[bool]", "0", "1", "b" },
        { "<Param name=\"f\" T=\"FLOAT\"/>", "Parameter[float]", "1", "1", "f" },
        { "<Param T=\"INT32\" default=\"4\" value=\"-2\"/>", "Parameter[int]", "-2", "4", "Param" },
        { "<Param name=\"d\" T=\"DOUBLE\" value=\"2.5\"/>", "Parameter[double]", "2.5", "1", "d" },
        { "<Param name=\"s\" T=\"STRING\" value=\"abc\"/>", "Parameter[std::string]", "abc", "", "s" },
        // Built, but an element of another name is not read.
        { "<Params name=\"x\" T=\"FLOAT\" value=\"0.5\"/>", "Parameter[float]", "1", "1", "x" },
    };
    for (const auto& c : cases)
    {
        auto document = parse(c.xml);
        // The unique_ptr takes ownership of what the factory built, and holds null for the rows
        // without a node name.
        std::unique_ptr<zk::ParamBase> param(zk::Parameter<float>::createParamFromXmlNode(document->first_node()));
        if (!c.node)
        {
            EXPECT_FALSE(param) << c.xml;
            continue;
        }
        ASSERT_TRUE(param) << c.xml;
        EXPECT_EQ(param->getParamNodeName(), c.node) << c.xml;
        EXPECT_EQ(param->getValueAsString(), c.value) << c.xml;
        EXPECT_EQ(param->getName(), c.name) << c.xml;
        zk::XmlDocument out;
        // The default is checked through the written element. The write is forced because the
        // FLOAT row without a value is at its default and would otherwise give no element to
        // print.
        const std::string written = zk::XmlUtils::nodeToString(param->writeState(out, true));
        EXPECT_NE(written.find("default=\"" + c.defaultValue + "\""), std::string::npos) << written;
    }
    EXPECT_EQ(zk::Parameter<float>::createParamFromXmlNode(nullptr), nullptr);
}

// Every value type written and read back into a parameter that held something else.
TEST(ParameterTest, ValuesSurviveWriteAndRead)
{
    // The write is forced so that a value equal to its default is written too. The document has to
    // stay alive until readState has used the element.
    auto roundTrip = [](zk::ParamBase& from, zk::ParamBase& to) {
        zk::XmlDocument document;
        zk::XmlNode* element = from.writeState(document, true);
        to.readState(element, true);
    };
    // Forwarding references let both temporaries bind and live until the call ends. The type's own
    // equals is the main check, as the printed text has only six digits for floating-point values
    // and would hide small losses.
    auto check = [&](auto&& from, auto&& to, const char* name) {
        roundTrip(from, to);
        EXPECT_TRUE(zk::ParamTraits<std::decay_t<decltype(from.getValue())>>::equals(to.getValue(), from.getValue()))
            << name << ": " << to.getValueAsString() << " vs " << from.getValueAsString();
        EXPECT_EQ(to.getValueAsString(), from.getValueAsString()) << name;
    };
    check(zk::Param<float>("v", 0.1f), zk::Param<float>("v", 0.0f), "float");
    check(zk::Param<float>("v", -3.4028235e38f), zk::Param<float>("v", 0.0f), "float max");
    check(zk::Param<double>("v", 1e-5), zk::Param<double>("v", 0.0), "double");
    check(zk::Param<double>("v", 1.0 / 3.0), zk::Param<double>("v", 0.0), "double third");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    check(zk::Param<int>("v", -2147483647 - 1), zk::Param<int>("v", 0), "int min");
    check(zk::Param<unsigned long>("v", ~0ul), zk::Param<unsigned long>("v", 0ul), "unsigned long max");
    check(zk::Parameter<unsigned long long>("v", ~0ull, 0ull, nullptr), zk::Parameter<unsigned long long>("v", 0ull, 0ull, nullptr),
          "unsigned long long max");
    check(zk::Param<bool>("v", true, false), zk::Param<bool>("v", false, false), "bool");
    // Holds the characters that XML has to escape, both kinds of quote, and white space at both
    // ends that must not be trimmed.
    check(zk::Param<std::string>("v", " <&>\"' \t"), zk::Param<std::string>("v", ""), "text");
    check(zk::Param<zk::File>("v", zk::File("/a b/c&d.mov")), zk::Param<zk::File>("v", zk::File()), "file");
    // Colours are saved as bytes: one made from bytes comes back equal.
    check(zk::Parameter<zk::Color>("v", zk::Color(1, 127 / 255.0f, 63 / 255.0f, 191 / 255.0f), zk::Color(), nullptr),
          zk::Parameter<zk::Color>("v", zk::Color(), zk::Color(), nullptr), "colour");
    check(zk::Param<zk::FrameRate>("v", zk::FrameRate(30000, 1001)), zk::Param<zk::FrameRate>("v", zk::FrameRate()),
          "frame rate");
    check(zk::Parameter<zk::CodecFourCC>("v", zk::CodecFourCC('T', 'L', 'D', '4'), {}, nullptr),
          zk::Parameter<zk::CodecFourCC>("v", {}, {}, nullptr), "fourcc");
    check(zk::Parameter<zk::YUVColorSpace>("v", zk::YUVColorSpace::BT601, zk::YUVColorSpace::BT709, nullptr),
          zk::Parameter<zk::YUVColorSpace>("v", zk::YUVColorSpace::BT709, zk::YUVColorSpace::BT709, nullptr),
          "colour space");
    // The target starts at FullRGB for both value and default, so reading has to replace both and
    // not just leave a matching one in place.
    check(zk::Parameter<zk::YUVColorRange>("v", zk::YUVColorRange::SMPTE, zk::YUVColorRange::SMPTE, nullptr),
          zk::Parameter<zk::YUVColorRange>("v", zk::YUVColorRange::FullRGB, zk::YUVColorRange::FullRGB, nullptr),
          "colour range");

    // Older documents wrote the colour range empty: such a value leaves the field as it was.
    zk::Parameter<zk::YUVColorRange> range("r", zk::YUVColorRange::SMPTE, zk::YUVColorRange::SMPTE, nullptr);
    auto old = parse("<Param name=\"r\" default=\"\" value=\"\"/>");
    // Both attributes are present but empty. Each leaves its field at SMPTE, the same outcome as a
    // missing attribute.
    range.readState(old->first_node(), false);
    EXPECT_EQ(range.getValue(), zk::YUVColorRange::SMPTE);
    EXPECT_EQ(range.getDefaultValue(), zk::YUVColorRange::SMPTE);
}

// NaN and the infinities are written as "nan", "inf" and "-inf" and must come back as such, in
// the value and the default, for every floating-point kind; a range parameter then clamps into
// its range as with any value read.
TEST(ParameterTest, NonFiniteValuesSurviveWriteAndRead)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Reads back what "from" wrote into a parameter that held 0.5.
    const struct
    {
        const char* kind;
        std::function<std::pair<double, double>(double)> roundTrip; // value and default read back
        // Kinds without a range use infinite bounds, which make the std::clamp in the check below
        // a no-op.
        double rangeMin, rangeMax; // the clamp the kind applies when reading
    } kinds[] = {
        { "float",
          [](double v) {
              // The tested number is both value and default of the source. The target holds 0.5,
              // so an attribute that was not read shows up as 0.5 and fails the check.
              zk::Param<float> from("v", static_cast<float>(v)), to("v", 0.5f);
              zk::XmlDocument document;
              to.readState(from.writeState(document, true), false);
              return std::make_pair(double(to.getValue()), double(to.getDefaultValue()));
          },
          -inf, inf },
        { "double",
          [](double v) {
              zk::Param<double> from("v", v), to("v", 0.5);
              zk::XmlDocument document;
              to.readState(from.writeState(document, true), false);
              return std::make_pair(to.getValue(), to.getDefaultValue());
          },
          -inf, inf },
        { "float from the factory",
          [](double v) {
              zk::Param<float> from("v", static_cast<float>(v));
              zk::XmlDocument document;
              std::unique_ptr<zk::ParamBase> made(
                  zk::Parameter<float>::createParamFromXmlNode(from.writeState(document, true)));
              // The cast also checks which type the factory built. On a mismatch the pair 0.5, 0.5
              // is returned, which is neither NaN nor infinite and so fails for each tested
              // number.
              auto* to = dynamic_cast<zk::Parameter<float>*>(made.get());
              return to ? std::make_pair(double(to->getValue()), double(to->getDefaultValue()))
                        : std::make_pair(0.5, 0.5);
          },
          -inf, inf },
        { "double from the factory",
          [](double v) {
              zk::Param<double> from("v", v);
              zk::XmlDocument document;
              std::unique_ptr<zk::ParamBase> made(
                  zk::Parameter<float>::createParamFromXmlNode(from.writeState(document, true)));
              auto* to = dynamic_cast<zk::Parameter<double>*>(made.get());
              return to ? std::make_pair(to->getValue(), to->getDefaultValue()) : std::make_pair(0.5, 0.5);
          },
          -inf, inf },
        { "range",
          [](double v) {
              zk::ParamRange from("v", 0.0, zk::ValueRange<double>(-10.0, 10.0));
              // The number is set after construction, so the default of this source stays at 0.0.
              from.setValue(v, ValueChangeInfo());
              zk::ParamRange to("v", 0.5, zk::ValueRange<double>(-10.0, 10.0));
              zk::XmlDocument document;
              to.readState(from.writeState(document, true), false);
              // Returns the value twice because only the value carries the tested number for this
              // kind. Infinity is expected back as 10 and -infinity as -10, while NaN must stay
              // NaN.
              return std::make_pair(to.getValue(), to.getValue());
          },
          -10.0, 10.0 },
    };
    for (const auto& kind : kinds)
        for (const double v : { nan, inf, -inf, -nan })
        {
            SCOPED_TRACE(testing::Message() << kind.kind << " " << v);
            const auto [value, defaultValue] = kind.roundTrip(v);
            for (const double got : { value, defaultValue })
            {
                if (std::isnan(v))
                {
                    // NaN is unequal to itself, so EXPECT_EQ cannot be used. The sign bit is
                    // compared separately, since isnan alone would accept a NaN that lost its
                    // minus.
                    EXPECT_TRUE(std::isnan(got)) << got;
                    EXPECT_EQ(std::signbit(got), std::signbit(v));
                }
                else
                    EXPECT_EQ(got, std::clamp(v, kind.rangeMin, kind.rangeMax));
            }
        }

    // The words in any case, after white space, with text after them, as the reader of numbers
    // takes "12abc"; other words are not numbers.
    const struct
    {
        const char* text;
        // The return value of readAttribute. False does not mean the target was left alone: "x1"
        // stores 0, "1e400" stores the largest double, and only the empty text keeps the old 0.5.
        bool read;
        double expected;
    } texts[] = {
        { "nan", true, nan }, { "-nan", true, -nan }, { " NaN", true, nan }, { "inf", true, inf },
        { "-inf", true, -inf }, { "+inf", true, inf }, { "Infinity", true, inf }, { "-INF ", true, -inf },
        { "infx", true, inf }, { "in", false, 0.0 }, { "na", false, 0.0 }, { "-", false, 0.0 },
        { "", false, 0.5 }, { "x1", false, 0.0 }, { "1e400", false, std::numeric_limits<double>::max() },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text);
        auto document = parse(std::string("<Param value=\"") + t.text + "\"/>");
        // Starting at 0.5 keeps "stored zero" and "not touched" apart.
        double d = 0.5;
        float f = 0.5f;
        EXPECT_EQ(zk::readAttribute(document->first_node()->first_attribute("value"), &d), t.read);
        EXPECT_EQ(zk::readAttribute(document->first_node()->first_attribute("value"), &f), t.read);
        if (std::isnan(t.expected))
        {
            EXPECT_TRUE(std::isnan(d) && std::isnan(f));
            EXPECT_EQ(std::signbit(d), std::signbit(t.expected));
        }
        else
        {
            EXPECT_EQ(d, t.expected);
            // The float is compared only where the expected number fits one. The largest double,
            // expected for "1e400", lies outside the range of float, and converting it would be
            // undefined.
            if (std::isinf(t.expected) || t.expected == 0.0 || t.expected == 0.5)
            {
                EXPECT_EQ(f, static_cast<float>(t.expected));
            }
        }
    }
}

// Uses one value as both value and default, so the parameter begins at its default. That is the
// state in which a change of the shared default also moves the value.
template <typename T>
class Follower : public zk::Parameter<T>
{
public:
    Follower(const T& value) : zk::Parameter<T>("Follower", value, value, nullptr) {}
};

TEST(ParameterTest, FollowsASharedDefault)
{
    // A name nobody used before starts at the type's value and is told at once.
    Follower<zk::FrameRate> rate(zk::FrameRate(60, 1));
    RecordingListener rateListener;
    rate.addListener(rateListener, false);
    rate.setDefaultNameToUpdateFrom("params-test-rate");
    // Joining replaces the 60/1 given at construction with 25/1, in both the value and the
    // default.
    EXPECT_EQ(rate.getValue(), zk::FrameRate(25, 1));
    EXPECT_EQ(rate.getDefaultValue(), zk::FrameRate(25, 1));
    EXPECT_EQ(rateListener.trace(), "V0 S2/0");

    Follower<zk::Color> colour(zk::Color(1, 1, 1, 1));
    colour.setDefaultNameToUpdateFrom("params-test-colour");
    EXPECT_EQ(colour.getValue(), zk::Color());

    // While at its default it follows each new shared value; after a change of its own only the
    // default moves. A second follower is told the value stored for the name.
    zk::Defaults<zk::FrameRate>::setValue("params-test-rate", zk::FrameRate(50, 1));
    EXPECT_EQ(rate.getValue(), zk::FrameRate(50, 1));
    Follower<zk::FrameRate> second(zk::FrameRate(1, 1));
    second.setDefaultNameToUpdateFrom("params-test-rate");
    // The stored 50/1 replaces this follower's own 1/1 as soon as it joins, without another
    // setValue on the name.
    EXPECT_EQ(second.getValue(), zk::FrameRate(50, 1));
    // From here the value differs from the default of 50/1. The next shared value, 30/1, therefore
    // moves only the default and leaves 24/1 in place.
    rate.setValue(zk::FrameRate(24, 1), ValueChangeInfo(0.0));
    zk::Defaults<zk::FrameRate>::setValue("params-test-rate", zk::FrameRate(30, 1));
    EXPECT_EQ(rate.getValue(), zk::FrameRate(24, 1));
    EXPECT_EQ(rate.getDefaultValue(), zk::FrameRate(30, 1));
    EXPECT_EQ(second.getValue(), zk::FrameRate(30, 1));

    // Joining the same name again reports again; an empty name only leaves.
    rateListener.clear();
    second.setDefaultNameToUpdateFrom("params-test-rate");
    // After leaving, the follower keeps its last value: 12/1 reaches the default of rate, but
    // second stays at 30/1.
    second.setDefaultNameToUpdateFrom("");
    zk::Defaults<zk::FrameRate>::setValue("params-test-rate", zk::FrameRate(12, 1));
    EXPECT_EQ(second.getValue(), zk::FrameRate(30, 1));
    EXPECT_EQ(rate.getDefaultValue(), zk::FrameRate(12, 1));
}

struct CountingListener : zk::Defaults<int>::Listener
{
    void defaultChanged(const int& v) override
    {
        ++told;
        last = v;
    }
    int told = 0;
    // Starts at -1 so that the 0 delivered for a new name can be told apart from no call at all.
    int last = -1;
};

TEST(ParameterTest, DefaultsRegistry)
{
    using D = zk::Defaults<int>;
    CountingListener a;
    // Removing from a name that was never used simply returns false.
    EXPECT_FALSE(D::removeListener(&a, "params-test-never"));
    // Adding a listener calls it at once with the stored value, which is 0 for a new int name.
    D::addListener(&a, "params-test-int");
    D::addListener(&a, "params-test-int"); // held once
    EXPECT_EQ(a.told, 2);
    EXPECT_EQ(a.last, 0);
    EXPECT_FALSE(D::removeListener(&a, "params-test-other"));
    // One removal undoes both additions, and the second attempt returns false. That shows the
    // repeated addition told the listener again without storing it twice.
    EXPECT_TRUE(D::removeListener(&a, "params-test-int"));
    EXPECT_FALSE(D::removeListener(&a, "params-test-int"));
    // Sets the value while nobody listens, so that the next listener can show it was kept.
    D::setValue("params-test-int", 7);
    EXPECT_EQ(a.told, 2); // left: not told
    // The entry outlives its last listener.
    CountingListener b;
    D::addListener(&b, "params-test-int");
    EXPECT_EQ(b.last, 7);
    // The listener is a local variable registered by its address, so it has to leave before the
    // test ends.
    D::removeListener(&b, "params-test-int");
    // The table is read directly here, so its lock is held until the end of the test. It is taken
    // only after the last call that changes the registry.
    zk::ScopedLockT<zk::CriticalSection> hold(D::lock());
    EXPECT_EQ(D::values().at("params-test-int").first, 7);
}

} // namespace
