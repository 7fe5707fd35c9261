/*
 * Exercises unsigned parameters and ParamState, which limits such a value to the indices of a list
 * of names. The tests cover range checks, shared defaults, notification, reset and the way through
 * XML and back. Two things are shared beyond a single parameter: defaults looked up by name, and
 * the creator registered for an XML element name. Tests that touch them depend on names not used
 * before and on the unregistered pass running ahead of the registered one.
 */
#include "tarnel/coreext/ZKParamState.h"

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zk::ParamState;
using Unsigned = zk::Parameter<unsigned int>;

// Counts value changes but keeps the code of each state change in order, so a test can compare the
// whole sequence with a vector.
class CountingListener : public zk::ParamListener
{
public:
    void valueChanged(zk::ParamBase&, zk::ChangeInfo) override { ++values; }
    void stateChanged(zk::ParamBase&, zk::ChangeInfo info) override { states.push_back(info.stateChange); }
    int values = 0;
    std::vector<int> states;
};

std::string attributeOf(const zk::XmlNode* node, const char* name)
{
    return zk::readAttribute(node ? node->first_attribute(name) : nullptr, std::string("<none>"));
}

// The unnamed namespace keeps this helper local to its translation unit, so a function of the same
// name elsewhere does not clash with it.
zk::XmlDocumentPtr parse(const std::string& text)
{
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, false);
    EXPECT_TRUE(document) << text;
    return document;
}

TEST(ParamStateTest, KeepsValuesAndDefaultsBelowTheNumberOfStates)
{
    ParamState state("Mode", { "Off", "Half", "On" }, 0);
    ASSERT_EQ(state.getNumStates(), 3u);
    const zk::ValueChangeInfo info(zk::ChangeSource::GUI);
    const struct
    {
        unsigned int value;
        bool accepted;
        unsigned int after;
    } sets[] = { { 1, true, 1 }, { 2, true, 2 }, { 0, true, 0 }, { 3, false, 0 }, { 4294967295u, false, 0 } };
    // The rows share one parameter and run in order. A refused value leaves the result of the row
    // before: 0 is stored, then 3 and 4294967295 are turned down and 0 remains.
    for (const auto& s : sets)
    {
        EXPECT_EQ(state.setValue(s.value, info), s.accepted) << s.value;
        EXPECT_EQ(state.getValue(), s.after) << s.value;
    }
    state.setDefaultValue(2);
    EXPECT_EQ(state.getDefaultValue(), 2u);
    // Three states allow defaults 0 to 2. The call returns nothing to check, so the refusal shows
    // only in the default staying 2.
    state.setDefaultValue(3);
    EXPECT_EQ(state.getDefaultValue(), 2u);
    EXPECT_EQ(state.getStringAt(1), "Half");
    EXPECT_EQ(state.getStringAt(3), "");
    // The largest possible index: a bounds check that added 1 to it would wrap round to 0 and let
    // it through.
    EXPECT_EQ(state.getStringAt(size_t(-1)), "");

    // Stored indices come from files: only those that name a state are taken.
    const struct
    {
        const char* attributes;
        unsigned int value, defaultValue;
    } reads[] = {
        { R"(value="1" default="0")", 1, 0 },  { R"(value="9")", 1, 0 },    { R"(default="3")", 1, 0 },
        { R"(value="-1")", 1, 0 },             { R"(value="nonsense")", 1, 0 }, { R"(value="99999999999")", 1, 0 },
        { R"(value="2" default="1")", 2, 1 },
    };
    // State carries over from row to row here too. The first row sets value 1 and default 0, and
    // the next five must leave both alone, whether the number is too large, negative, not a number
    // or beyond 32 bits. The last row shows that good input is still taken after the refusals.
    for (const auto& r : reads)
    {
        const auto document = parse(std::string("<Param name=\"Mode\" T=\"UINT32\" ") + r.attributes + "/>");
        state.readState(document->first_node(), false);
        EXPECT_EQ(state.getValue(), r.value) << r.attributes;
        EXPECT_EQ(state.getDefaultValue(), r.defaultValue) << r.attributes;
    }
}

TEST(ParamStateTest, SharedDefaultsJoinAtZero)
{
    // Names nobody used before: each run of the table uses its own.
    const struct
    {
        // Defaults are reached by name alone, so a name used twice would join at the 3 set further
        // down and not at 0.
        const char* name;
        unsigned int value, defaultValue;
        unsigned int valueAfter;
    } cases[] = {
        { "coreext-unused-at-default", 5, 5, 0 },
        { "coreext-unused-off-default", 7, 5, 7 },
    };
    for (const auto& c : cases)
    {
        Unsigned param("Count", c.value, c.defaultValue, {});
        // Joining a name without a value turns the default from 5 to 0. A parameter that was at
        // its default moves along, from 5 to 0; one set to 7 keeps its value.
        param.setDefaultNameToUpdateFrom(c.name);
        EXPECT_EQ(param.getDefaultValue(), 0u) << c.name;
        EXPECT_EQ(param.getValue(), c.valueAfter) << c.name;
        zk::Defaults<unsigned int>::setValue(c.name, 3);
        EXPECT_EQ(param.getDefaultValue(), 3u) << c.name;
        // The same rule again when the shared default becomes 3: the first parameter, now at 0 and
        // so at its default, follows to 3, and the second stays at 7.
        EXPECT_EQ(param.getValue(), c.valueAfter == 0 ? 3u : c.valueAfter) << c.name;
    }

    // A state list follows a shared default only while it names a state.
    ParamState state("Mode", { "A", "B", "C" }, 1);
    // Makes value and default equal, so that the value is free to follow once a usable shared
    // default arrives.
    state.setDefaultValue(1);
    zk::Defaults<unsigned int>::setValue("coreext-state-default", 9);
    // The shared default is already 9, which names none of the three states, so joining changes
    // nothing. The parameter stays joined all the same, and the later 2 reaches both its default
    // and its value.
    state.setDefaultNameToUpdateFrom("coreext-state-default");
    EXPECT_EQ(state.getDefaultValue(), 1u);
    EXPECT_EQ(state.getValue(), 1u);
    zk::Defaults<unsigned int>::setValue("coreext-state-default", 2);
    EXPECT_EQ(state.getDefaultValue(), 2u);
    EXPECT_EQ(state.getValue(), 2u);
    state.setDefaultNameToUpdateFrom("");
}

TEST(ParamStateTest, UnsignedValuesWriteAndReadThroughAContainer)
{
    // The second value is the largest 32-bit unsigned number; a step that went through a signed
    // int would turn it into -1.
    for (const unsigned int value : { 7u, 4294967295u })
    {
        zk::ParamContainer source("Fx", false);
        auto count = source.addParam(std::make_shared<Unsigned>("Count", 0u, 0u, Unsigned::PhaseSourceFactory()), false);
        // At its default the parameter has nothing to save; the change below is what makes the
        // unforced write produce an element.
        EXPECT_FALSE(count->needsToWriteState()) << value;
        count->setValue(value, zk::ValueChangeInfo());
        EXPECT_TRUE(count->needsToWriteState()) << value;
        EXPECT_EQ(count->getParamNodeName(), "Parameter[unsigned int]");
        EXPECT_EQ(count->getValueAsString(), std::to_string(value));

        zk::XmlDocument document;
        const zk::XmlNode* params = source.writeState(document, false);
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(std::string(params->name()), "Params");
        const zk::XmlNode* element = params->first_node();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(attributeOf(element, "name"), "Count");
        EXPECT_EQ(attributeOf(element, "T"), "UINT32");
        EXPECT_EQ(attributeOf(element, "default"), "0");
        EXPECT_EQ(attributeOf(element, "value"), std::to_string(value));

        // Goes through text and a new parse instead of reading the nodes just written, so number
        // formatting and parsing are covered as well.
        const auto text = parse(zk::XmlUtils::nodeToString(params));
        zk::ParamContainer target("Fx", false);
        auto read = target.addParam(std::make_shared<Unsigned>("Count", 0u, 0u, Unsigned::PhaseSourceFactory()), false);
        CountingListener heard;
        read->addListener(heard, false);
        target.readState(text->first_node(), false);
        EXPECT_EQ(read->getValue(), value);
        // The element carries both a default and a value, yet listeners hear of one value change
        // only.
        EXPECT_EQ(heard.values, 1) << value;
        read->removeListener(heard);
    }
}

TEST(ParamStateTest, SameValueNotifiesOnlyWhenAlwaysNotify)
{
    // The first and last rows differ only in their source: an unchanged value is refused from the
    // GUI but accepted and announced from an animation.
    const struct
    {
        const char* name;
        zk::ValueChangeInfo info;
        bool accepted;
        int told;
    } cases[] = {
        { "notify on change", zk::ValueChangeInfo(zk::ChangeType_NotifyOnChange, zk::ChangeSource::GUI), false, 0 },
        { "silent", zk::ValueChangeInfo(zk::ChangeType_Silent, zk::ChangeSource::GUI), false, 0 },
        { "always notify", zk::ValueChangeInfo(zk::ChangeType_AlwaysNotify, zk::ChangeSource::GUI), true, 1 },
        { "animation", zk::ValueChangeInfo(zk::ChangeType_NotifyOnChange, zk::ChangeSource::Animation), true, 1 },
    };
    for (const auto& c : cases)
    {
        Unsigned param("Count", 4u, 0u, {});
        // Five names make 4 the highest valid index, so both parameters can hold the same value.
        ParamState state("Mode", { "A", "B", "C", "D", "E" }, 4u);
        // The cast gives both entries one type, without which the braced list would not compile.
        for (zk::Parameter<unsigned int>* p : { &param, static_cast<zk::Parameter<unsigned int>*>(&state) })
        {
            CountingListener heard;
            p->addListener(heard, false);
            EXPECT_EQ(p->setValue(4u, c.info), c.accepted) << c.name;
            EXPECT_EQ(heard.values, c.told) << c.name;
            // The listener ends with this pass of the loop while the parameter lives on, so it has
            // to be taken off first.
            p->removeListener(heard);
        }
    }
}

TEST(ParamStateTest, ResetGoesToTheDefault)
{
    ParamState state("Mode", { "A", "B", "C" }, 2u);
    // Default and value must differ: the reset then moves the value from 2 to 1 and gives one
    // value change besides the reset notice.
    state.setDefaultValue(1);
    CountingListener heard;
    state.addListener(heard, false);
    state.resetToDefault(zk::ValueChangeInfo());
    EXPECT_EQ(state.getValue(), 1u);
    EXPECT_TRUE(state.isAtDefault());
    EXPECT_EQ(heard.values, 1);
    EXPECT_EQ(heard.states, std::vector<int>{ zk::StateChange_Reset });
    state.removeListener(heard);
}

} // namespace

namespace {

// A container that does not hold the parameter meets it in a preset: without the registration
// nothing is built and the parameter is lost; with it the parameter comes back with its value
// and writes the same element again.
TEST(ParamStateTest, ContainersBuildUnsignedKindsTheyDoNotHoldOnceRegistered)
{
    struct Case
    {
        const char* name;
        // A function and not a finished parameter, because each case runs twice, once before and
        // once after the registration, and needs a new object each time.
        std::function<std::shared_ptr<zk::ParamBase>()> make;
        const char* value;
    };
    const Case cases[] = {
        { "an unsigned parameter",
          [] {
              auto p = std::make_shared<Unsigned>("Count", 0u, 0u, Unsigned::PhaseSourceFactory());
              p->setValue(7u, zk::ValueChangeInfo());
              return p;
          },
          "7" },
        { "the largest value",
          [] {
              auto p = std::make_shared<Unsigned>("Count", 0u, 0u, Unsigned::PhaseSourceFactory());
              p->setValue(4294967295u, zk::ValueChangeInfo());
              return p;
          },
          "4294967295" },
        { "a state parameter",
          [] {
              // A state parameter is saved by its index. What comes back shows "2" and has the
              // same node name as the plain unsigned cases.
              auto p = std::make_shared<ParamState>("Count", std::vector<std::string>{ "off", "on", "auto" }, 0u);
              p->setValue(2u, zk::ValueChangeInfo());
              return p;
          },
          "2" },
    };
    const std::string nodeName = "Parameter[unsigned int]";
    const std::string elementName = "Param";
    // False has to come first: the registration stays in force after the call, so a later
    // unregistered pass would find the creator in place.
    for (const bool registered : { false, true })
    {
        if (registered)
            zk::registerUnsignedParamNodes();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (registered ? ", registered" : ", not registered"));
            zk::ParamContainer source("Preset", false);
            auto param = source.addParam(c.make(), false);
            param->setStorage(zk::XmlCapable::STORAGE_ALWAYS);
            zk::XmlDocument document;
            const std::string saved = zk::XmlUtils::nodeToString(source.writeState(document, false));

            zk::ParamContainer target("Preset", false);
            const auto text = parse(saved);
            target.readState(text->first_node(), false);
            if (!registered)
            {
                EXPECT_EQ(target.getNumParams(), 0u) << saved;
                // The checks below need a parameter that was read back, and without the
                // registration there is none.
                continue;
            }
            ASSERT_EQ(target.getNumParams(), 1u) << saved;
            const auto read = target.getParam(0);
            EXPECT_EQ(read->getName(), "Count");
            EXPECT_EQ(read->getParamNodeName(), nodeName);
            EXPECT_EQ(read->getValueAsString(), c.value);
            zk::XmlDocument again;
            // Compares the whole element, so everything saved with the parameter has to survive
            // the rebuild, not just its value.
            EXPECT_EQ(zk::XmlUtils::nodeToString(target.writeState(again, false)), saved) << "a second round trip";
        }
    }

    // The registered creator still needs its type word.
    struct Element
    {
        const char* name;
        const char* type; // null: no "T"
        bool built;
    };
    const Element elements[] = {
        { "the unsigned kind", "UINT32", true },
        { "a type word neither the library nor the registration knows", "UINT7", false },
        { "no type word", nullptr, false },
    };
    zk::XmlDocument made;
    // The nodes belong to made, and rapidxml stores the pointers to names and values without
    // copying them. Strings passed in must therefore live as long as the document, as the literals
    // and elementName do.
    const auto element = [&](const char* type) {
        zk::XmlNode* node = made.allocate_node(rapidxml::node_element, elementName.c_str());
        node->append_attribute(made.allocate_attribute("name", "n"));
        if (type)
            node->append_attribute(made.allocate_attribute("T", type));
        node->append_attribute(made.allocate_attribute("value", "3"));
        return node;
    };
    for (const auto& e : elements)
    {
        SCOPED_TRACE(e.name);
        const zk::XmlNode* node = element(e.type);
        // True for all three rows, including the two that then build nothing, so a yes here does
        // not promise a parameter and the created pointer still has to be checked.
        EXPECT_TRUE(zk::ParamUtils::canParamBeCreatedFromXmlNode(*node));
        // The function hands out a raw pointer that the caller owns.
        std::unique_ptr<zk::ParamBase> param(zk::ParamUtils::createParamFromXmlNode(*node));
        ASSERT_EQ(param != nullptr, e.built);
        if (param)
        {
            EXPECT_EQ(param->getValueAsString(), "3");
        }
    }

    // The library's own type words stay the library's.
    zk::XmlNode* floating = element("FLOAT");
    std::unique_ptr<zk::ParamBase> own(zk::ParamUtils::createParamFromXmlNode(*floating));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getParamNodeName(), "Parameter[float]");

    // An empty creator takes the registration back, so the process is left as it was before the
    // test. The UINT32 element that was built above now yields null.
    zk::ParamUtils::registerNodeName(elementName, {});
    std::unique_ptr<zk::ParamBase> removed(zk::ParamUtils::createParamFromXmlNode(*element("UINT32")));
    EXPECT_EQ(removed, nullptr) << "removed again: the library builds no UINT32";
}

} // namespace
