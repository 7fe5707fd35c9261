/*
 * Checks the output device registry with fake device kinds in place of real outputs. The fake
 * functions write each call to one shared list, and the number in their template argument shows up
 * in the call text, the type id and the made device, so a test can tell which record answered. Log
 * capture covers the cases where the registry reports a problem, and a listener records the order
 * of device events.
 */
#include "core/tests/LogCapture.h"
#include "core/text/ZKHash.h"
#include "qn/output/QNOutputDevice.h"
#include "qn/output/QNOutputDeviceDescription.h"
#include "qn/output/QNOutputDeviceManager.h"
#include "qn/output/QNOutputDeviceTypeCreationInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A device that only says who made it; the records below build it from an element's "maker".
class MarkedDevice : public qn::OutputDevice
{
public:
    // The base is built before the member, so madeBy is still whole when the id is joined from it;
    // maker "1" gives the id "Marked1".
    MarkedDevice(const std::string& node, std::string madeBy) : qn::OutputDevice(node, "Marked" + madeBy), maker(std::move(madeBy)) {}
    std::string maker;
};

// Stores the device's id as text when the event comes, so the events can still be compared after
// the device is destroyed.
class Heard : public qn::OutputDeviceListener
{
public:
    void outputDeviceChanged(qn::OutputDevice& device) override { events.push_back("changed " + device.getDeviceId()); }
    void outputDeviceClosed(qn::OutputDevice& device) override { events.push_back("closed " + device.getDeviceId()); }
    std::vector<std::string> events;
};

// Plain function pointers: what the records were asked is written here.
struct Asked
{
    std::vector<std::string> calls;
};
// The functions are plain pointers and can carry no state of their own, so the list is global and
// has to be cleared between cases.
Asked asked;

// Each number makes a separate function with its own address, and so a separate record. It adds
// exactly one description, which lets a test compare the list's size with the number of calls.
template <int Which>
void enumerateAs(qn::OutputDeviceDescriptions& list, int width, int height)
{
    asked.calls.push_back("enumerate " + std::to_string(Which) + " " + std::to_string(width) + "x" + std::to_string(height));
    list.push_back(std::make_shared<qn::OutputDeviceDescription>("Type" + std::to_string(Which), "Shown", Which, 0));
}

// Names the device after the element it was given, which shows that the registry passed the
// element through.
template <int Which>
std::unique_ptr<qn::OutputDevice> createAs(const zk::XmlNode& node)
{
    asked.calls.push_back("create " + std::to_string(Which));
    return std::make_unique<MarkedDevice>(std::string(node.name(), node.name_size()), std::to_string(Which));
}

// Stands for a kind that refuses an element: the call is recorded, but no device comes back.
std::unique_ptr<qn::OutputDevice> createNone(const zk::XmlNode&)
{
    asked.calls.push_back("create none");
    return nullptr;
}

class OutputDeviceRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { asked.calls.clear(); }
    // The document owns the node, but the node only points to the name, so the name must live as
    // long as the node is used. The tests pass string literals.
    zk::XmlNode* element(const char* name) { return document.allocate_node(rapidxml::node_element, name); }

    // The managers keep a reference to this lock; as a fixture member it outlives the ones made
    // inside a test.
    zk::CriticalSection renderLock;
    zk::XmlDocument document;
};

TEST_F(OutputDeviceRegistryTest, SimpleRecordForwardsSizesAndReturnsWhatItsFunctionMakes)
{
    struct Case
    {
        qn::OutputDeviceTypeCreationInfoSimple::CreateFunction create;
        int width, height;
        bool makesDevice;
    };
    // The sizes include zero and a negative one because the record must hand them on unchanged,
    // without clamping or rejecting them.
    const std::vector<Case> cases = {
        { &createAs<1>, 1920, 1080, true },
        { &createAs<1>, 1, 1, true },
        { &createNone, 0, -3, false },
        { &createNone, 4096, 2160, false },
    };
    for (const Case& c : cases)
    {
        asked.calls.clear();
        qn::OutputDeviceTypeCreationInfoSimple record("OutputDeviceVirtual", c.create, &enumerateAs<7>);
        EXPECT_EQ(record.getNodeName(), "OutputDeviceVirtual");
        qn::OutputDeviceDescriptions list;
        record.enumerateDevices(list, c.width, c.height);
        ASSERT_EQ(list.size(), 1u);
        // The type id 7 comes from enumerateAs<7>, while the devices come from another number, so
        // a mix-up of the two functions would show.
        EXPECT_EQ(list[0]->getTypeId(), 7u);
        const auto device = record.createDeviceFromXmlNode(*element("OutputDeviceVirtual"));
        EXPECT_EQ(device != nullptr, c.makesDevice);
        const std::string made = c.makesDevice ? "create 1" : "create none";
        // Comparing the whole list also proves that each function ran once and in the order asked.
        EXPECT_EQ(asked.calls, (std::vector<std::string>{
                                   "enumerate 7 " + std::to_string(c.width) + "x" + std::to_string(c.height), made }));
    }
}

TEST_F(OutputDeviceRegistryTest, RecordsAreKeyedByNameReplacedInPlaceAndExcludedByName)
{
    qn::OutputDeviceManager manager(renderLock);
    manager.registerDeviceType("OutputDeviceVirtual", &createAs<1>, &enumerateAs<1>);
    manager.registerDeviceType("OutputDeviceDisplay", &createAs<2>, &enumerateAs<2>);
    manager.registerDeviceType("OutputDeviceCapture", &createAs<3>, &enumerateAs<3>);
    // The same name again replaces the first record where it stood.
    manager.registerDeviceType("OutputDeviceVirtual", &createAs<4>, &enumerateAs<4>);
    // Four registrations under three names leave three records.
    EXPECT_EQ(manager.getNumDeviceTypes(), 3u);

    struct Case
    {
        std::vector<std::string> excluded;
        std::vector<std::string> calls;
    };
    // Record 4 answers first because it took the place of record 1. Excluding all the names gives
    // no calls, and the last case shows that a name must match whole: "OutputDevice" is a prefix
    // of all three and excludes none.
    const std::vector<Case> cases = {
        { {}, { "enumerate 4 640x480", "enumerate 2 640x480", "enumerate 3 640x480" } },
        { { "OutputDeviceDisplay" }, { "enumerate 4 640x480", "enumerate 3 640x480" } },
        { { "OutputDeviceVirtual", "OutputDeviceCapture" }, { "enumerate 2 640x480" } },
        { { "OutputDeviceVirtual", "OutputDeviceDisplay", "OutputDeviceCapture" }, {} },
        { { "OutputDevice" }, { "enumerate 4 640x480", "enumerate 2 640x480", "enumerate 3 640x480" } },
    };
    for (const Case& c : cases)
    {
        asked.calls.clear();
        zktest::LogCapture log;
        qn::OutputDeviceDescriptions list;
        manager.enumerateDevices(list, 640, 480, c.excluded);
        EXPECT_EQ(asked.calls, c.calls);
        EXPECT_EQ(list.size(), c.calls.size());
        // Checked for the case that excludes everything too: the error depends on the records
        // held, not on the devices found.
        EXPECT_FALSE(log.containsText("No output device types installed!"));
    }

    struct Made
    {
        const char* node;
        const char* maker; // null: no device
    };
    // The last two have no record: one name was never registered, the other differs only in case.
    for (const Made& m : { Made{ "OutputDeviceVirtual", "4" }, Made{ "OutputDeviceDisplay", "2" },
                           Made{ "OutputDeviceCapture", "3" }, Made{ "OutputDeviceNdi", nullptr },
                           Made{ "outputdevicevirtual", nullptr } })
    {
        zktest::LogCapture log;
        const auto device = manager.createDeviceFromXmlNode(*element(m.node));
        if (!m.maker)
        {
            EXPECT_EQ(device, nullptr) << m.node;
            // The warning has to carry the element's name, so a user's log tells which kind is not
            // installed.
            EXPECT_TRUE(log.containsText(m.node)) << m.node;
            continue;
        }
        ASSERT_NE(device, nullptr) << m.node;
        // The cast holds because the functions registered here that return a device make a
        // MarkedDevice.
        EXPECT_EQ(static_cast<MarkedDevice&>(*device).maker, m.maker);
        EXPECT_EQ(device->getTypeNodeName(), m.node);
    }
}

TEST_F(OutputDeviceRegistryTest, AnEmptyRegistrySaysSoAndMakesNothing)
{
    qn::OutputDeviceManager manager(renderLock);
    zktest::LogCapture log;
    qn::OutputDeviceDescriptions list;
    manager.enumerateDevices(list, 1024, 768);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(log.containsText("No output device types installed!"));
    EXPECT_EQ(manager.createDeviceFromXmlNode(*element("OutputDeviceVirtual")), nullptr);

    // Excluding every record is not an empty registry.
    manager.registerDeviceType("OutputDeviceVirtual", &createAs<1>, &enumerateAs<1>);
    // The capture still holds the message from the empty registry, which would make the last check
    // fail.
    log.clear();
    manager.enumerateDevices(list, 1024, 768, { "OutputDeviceVirtual" });
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(log.containsText("No output device types installed!"));
}

// Takes a device's identity through an element and back into another device.
TEST_F(OutputDeviceRegistryTest, DeviceStateKeepsItsIdAndHash)
{
    MarkedDevice device("OutputDeviceVirtual", "A");
    EXPECT_EQ(device.getDeviceId(), "MarkedA");
    EXPECT_EQ(device.getIdHash(), zk::hashFromString("MarkedA"));
    zk::XmlNode* stored = device.writeState(document, true);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored->name()), "OutputDeviceVirtual");
    // The empty fallback turns a missing attribute into a failed comparison.
    EXPECT_EQ(zk::readFirstAttribute(stored, "deviceId").value_or(""), "MarkedA");
    EXPECT_EQ(zk::readFirstAttribute<uint64_t>(stored, "idHash").value_or(0), zk::hashFromString("MarkedA"));

    // Starts with a different id, so a match afterwards can only come from the stored element.
    MarkedDevice other("OutputDeviceVirtual", "B");
    other.readState(stored, false);
    EXPECT_EQ(other.getDeviceId(), "MarkedA");
    EXPECT_EQ(other.getIdHash(), zk::hashFromString("MarkedA"));
}

TEST_F(OutputDeviceRegistryTest, ARemovedDeviceIsClosedBeforeItGoesAndOnlyOnce)
{
    // Declared outside the block because the manager's destructor closes the second device, and
    // that event still has to reach the listener.
    Heard heard;
    {
        qn::OutputDeviceManager manager(renderLock);
        EXPECT_EQ(manager.addDevice(nullptr), nullptr);
        auto first = std::make_unique<MarkedDevice>("OutputDeviceVirtual", "1");
        auto second = std::make_unique<MarkedDevice>("OutputDeviceVirtual", "2");
        first->addListener(heard, false);
        second->addListener(heard, false);
        qn::OutputDevice* one = manager.addDevice(std::move(first));
        qn::OutputDevice* two = manager.addDevice(std::move(second));
        // The devices come back in the order they were added.
        EXPECT_EQ(manager.getDevices(), (std::vector<qn::OutputDevice*>{ one, two }));
        one->notifyOutputChanged();
        EXPECT_TRUE(manager.removeDevice(one));
        // The device is already destroyed here; the manager must answer false from the address
        // alone, without a second close event.
        EXPECT_FALSE(manager.removeDevice(one));
        EXPECT_EQ(manager.getDevices(), (std::vector<qn::OutputDevice*>{ two }));
        EXPECT_EQ(heard.events, (std::vector<std::string>{ "changed Marked1", "closed Marked1" }));
    }
    // The manager's end closes what is left.
    EXPECT_EQ(heard.events, (std::vector<std::string>{ "changed Marked1", "closed Marked1", "closed Marked2" }));
}

} // namespace
