/*
 * Feeds small XML elements to the parameter factory and to a container's state reader, and checks
 * which parameters come out. The factory test runs each snippet through made(), which flattens the
 * result into one string of kind, name and value, so a table row can state the whole expectation.
 * The container test compares names and positions instead. The last test works on ParamRange
 * objects directly and checks where a default range registered by name ends up, with and without a
 * driving phase source.
 */
#include "ParamTestSupport.h"

#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using zk::ParamUtils;

// A phase source that is not static: it drives its parameter.
class DrivingSource : public zk::PhaseSource
{
public:
    DrivingSource() : zk::PhaseSource(nullptr, 0.0, true) {}
    // Returns false and writes neither output, so a test sees the effect of having such a source,
    // never a value computed by it.
    bool updateAndApply(const zk::TimeInfo&, double*, int*) override { return false; }
};

// What the factory built: its class and value, or "null".
std::string made(const std::string& xml)
{
    // The node points into the document, so the document has to stay alive until the parameter has
    // been built.
    const auto document = zktest::parseXml(xml);
    const zk::XmlNode* node = document->first_node();
    // The factory returns a raw pointer that the caller owns; the unique_ptr frees it on both
    // return paths.
    std::unique_ptr<zk::ParamBase> param(ParamUtils::createParamFromXmlNode(*node));
    if (!param)
        return "null";
    // Stays "?" when no cast below matches, so an unexpected class fails its row instead of
    // passing as a known kind.
    std::string kind = "?";
    // The first cast that succeeds names the kind. The specialised classes come before the plain
    // Parameter<T> ones, because an object of a class derived from Parameter<T> would match that
    // plain cast too and be reported as the wrong kind.
    if (dynamic_cast<zk::ParamColor*>(param.get()))
        kind = "color";
    else if (dynamic_cast<zk::ParamScript*>(param.get()))
        kind = "script";
    else if (dynamic_cast<zk::ParamEvent*>(param.get()))
        kind = "event";
    else if (dynamic_cast<zk::ParamRange*>(param.get()))
        kind = "range";
    else if (auto* c = dynamic_cast<zk::ParamChoice<int>*>(param.get()))
        kind = "choice<int>/" + std::to_string(c->getNumChoices());
    else if (dynamic_cast<zk::ParamChoice<unsigned long long>*>(param.get()))
        kind = "choice<u64>";
    else if (dynamic_cast<zk::Parameter<int>*>(param.get()))
        kind = "int";
    else if (dynamic_cast<zk::Parameter<float>*>(param.get()))
        kind = "float";
    else if (dynamic_cast<zk::Parameter<double>*>(param.get()))
        kind = "double";
    else if (dynamic_cast<zk::Parameter<bool>*>(param.get()))
        kind = "bool";
    else if (dynamic_cast<zk::Parameter<std::string>*>(param.get()))
        kind = "string";
    // For an int choice the kind carries the number of choices, so the three Choice children of
    // the "Mode" row show up as choice<int>/3.
    return kind + " '" + param->getName() + "' " + param->getValueAsString();
}

// One row per element the factory knows, with its null cases, and elements it does not know.
TEST(ParamFactoryTest, BuildsEachKindFromItsElement)
{
    const struct
    {
        const char* xml;
        const char* expected;
        // Can be true where expected is "null": a ParamChoice without T has a known element name
        // but is not built.
        bool creatable; // by name alone
    } cases[] = {
        { R"(<ParamRange name="Gain" value="0.5"><ValueRange name="defaultRange" min="0" max="2"/></ParamRange>)",
          "range 'Gain' 0.5", true },
        { R"(<ParamRange value="5"/>)", "range 'Param' 1", true }, // no range child: 0..1
        { R"(<ParamEvent name="Hit"/>)", "event 'Hit' 0", true },
        { R"(<ParamEvent/>)", "event 'Param' 0", true },
        { R"(<ParamChoice T="INT32" name="Mode" storeChoices="1" value="2">)"
          R"(<Choice name="A" value="0"/><Choice name="B" value="1"/><Choice name="C" value="2"/></ParamChoice>)",
          "choice<int>/3 'Mode' 2", true },
        { R"(<ParamChoice T="UINT64" name="Big" value="7"/>)", "choice<u64> 'Big' 7", true },
        { R"(<ParamChoice T="FLOAT" name="Mode"/>)", "null", true },
        { R"(<ParamChoice name="Mode"/>)", "null", true },
        { R"(<ParamColor name="Tint" channelmode="3" color="4278190335"/>)", "color 'Tint' 4278190335", true },
        { R"(<ParamColor name="Tint" color="4278190335"/>)", "null", true },
        { R"(<ParamColor name="Tint" channelmode="x" color="4278190335"/>)", "null", true },
        { R"(<ParamColor name="Tint" channelmode="3"/>)", "null", true },
        { R"(<ParamColor channelmode="3" color="4278190335"/>)", "null", true },
        { R"(<ParamScript name="Code" type="2" value="x = 1"/>)", "script 'Code' x = 1", true },
        { R"(<ParamScript name="Code"/>)", "null", true },
        { R"(<ParamScript type="2"/>)", "null", true },
        { R"(<Param T="INT32" name="N" value="5"/>)", "int 'N' 5", true },
        { R"(<Param T="FLOAT" name="F"/>)", "float 'F' 1", true },
        { R"(<Param T="DOUBLE" name="D" value="2.5"/>)", "double 'D' 2.5", true },
        { R"(<Param T="BOOL" name="B"/>)", "bool 'B' 1", true },
        { R"(<Param T="STRING" name="S" value="hi"/>)", "string 'S' hi", true },
        { R"(<Param T="UINT32" name="U" value="5"/>)", "null", true },
        { R"(<Param name="N" value="5"/>)", "null", true },
        { R"(<ParamPixels name="P"/>)", "null", false },
        { R"(<param T="INT32" name="N"/>)", "null", false },
        { R"(<ParamColorX name="Tint" channelmode="3" color="1"/>)", "null", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(made(c.xml), c.expected) << c.xml;
        // made() keeps its document to itself, so the row is parsed again for the second question.
        const auto document = zktest::parseXml(c.xml);
        // The name must match exactly, case included: "param" and "ParamColorX" are refused
        // although "Param" and "ParamColor" are accepted.
        EXPECT_EQ(ParamUtils::canParamBeCreatedFromXmlNode(*document->first_node()), c.creatable) << c.xml;
    }
}

// A child that matches no existing parameter is added when it carries storage="0" and has a kind
// the container builds. The range without that attribute and the UINT64 Param both leave the
// container as it was.
TEST(ParamFactoryTest, ContainerBuildsUnmatchedLibraryKindsStoredAlways)
{
    const struct
    {
        const char* children;
        const char* list;
    } cases[] = {
        { R"(<ParamRange name="New" storage="0" value="0.5"/>)", "Gain New" },
        { R"(<ParamRange name="New" value="0.5"/>)", "Gain" },
        { R"(<ParamColor name="New" storage="0" channelmode="2" color="4278190335"/>)", "Gain New" },
        { R"(<Param name="New" storage="0" T="UINT64"/>)", "Gain" },
    };
    for (const auto& c : cases)
    {
        // A new container for each row, since a "New" left by an earlier row would match the next
        // child by name.
        zk::ParamContainer container("Fx", false);
        container.addParamDouble("Gain", 1.0, false);
        container.addParamDouble("Mix", 1.0, false);
        // Gain comes first in the XML and Mix is not mentioned, so the extra child has a known
        // neighbour on each side in the container.
        const auto document =
            zktest::parseXml(std::string(R"(<Params name="Fx"><Param name="Gain"/>)") + c.children + "</Params>");
        container.readState(document->first_node(), false);
        std::string list;
        // Mix is left out of the joined names, so a row states only Gain and what the XML added.
        for (const auto& p : container.getParams())
            if (p->getName() != "Mix")
                list += (list.empty() ? "" : " ") + p->getName();
        EXPECT_EQ(list, c.list) << c.children;
        // Created at the child's position: after Gain, before Mix.
        if (std::string(c.list) == "Gain New")
        {
            EXPECT_EQ(container.getParam(1)->getName(), "New") << c.children;
        }
    }
}

TEST(ParamFactoryTest, PhaseSourceUpdatesMoveTheDefaultRange)
{
    zk::ParamRange plain("Plain", 5.0, zk::ValueRange<double>(0.0, 10.0));
    plain.setDefaultStartStopRange(zk::ValueRange<double>(2.0, 4.0), true);
    // With no phase source set and no default registered under this name, the default range of
    // 2..4 goes back to the full 0..10, and the start/stop range reads 0..10 as well.
    ParamUtils::handlePhaseSourceUpdateWithDefaultRange(plain, "NobodyRegisteredThis");
    EXPECT_EQ(plain.getDefaultStartStopRange(), zk::ValueRange<double>(0.0, 10.0));
    EXPECT_EQ(plain.getStartStopRange(), zk::ValueRange<double>(0.0, 10.0));

    // Registered by name through a static call and not removed here, so the name should stay
    // unique to this test.
    zk::Defaults<zk::ValueRange<double>>::setValue("FactoryTestRange", zk::ValueRange<double>(1.0, 3.0));
    // The default range becomes 1..3 in both runs. The start/stop range follows it only while it
    // was left alone; once narrowed to 6..8 it keeps those limits.
    for (bool narrowed : { false, true })
    {
        zk::ParamRange driven("Driven", 5.0, zk::ValueRange<double>(0.0, 10.0));
        driven.getAnimator().setPhaseSource(std::make_shared<DrivingSource>());
        if (narrowed)
            driven.setStartStopRange(zk::ValueRange<double>(6.0, 8.0));
        ParamUtils::handlePhaseSourceUpdateWithDefaultRange(driven, "FactoryTestRange");
        EXPECT_EQ(driven.getDefaultStartStopRange(), zk::ValueRange<double>(1.0, 3.0)) << narrowed;
        EXPECT_EQ(driven.getStartStopRange(), narrowed ? zk::ValueRange<double>(6.0, 8.0) : zk::ValueRange<double>(1.0, 3.0))
            << narrowed;
    }
}

} // namespace
