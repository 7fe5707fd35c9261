// The capture-device manager in the library root (bit 0x08) over the tests' capture device kind:
// stream lists, hot-plug through the device-change detector, announcements of category 1, the
// source factory and the input extension; and the capture video source that follows its input
// through removal and return.
#include "core/devices/ZKDeviceChange.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "params/parameters/ZKParamContainer.h"
#include "video/sources/ZKSourceInfo.h"
#include "video/sources/capture/ZKCaptureDeviceInputExtension.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/tests/CaptureTestDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zktest::TestCaptureDevice;
using zktest::TestCaptureEnumerator;
using zktest::TestCaptureInput;

// Counts the scans the manager asks for.
class CountingEnumerator : public TestCaptureEnumerator
{
public:
    // Counts the scan before passing it on, so a scan that finds nothing new still counts. Tests
    // read the counter before and after a step and compare the difference, never the absolute
    // number.
    bool updateDeviceList(std::vector<std::shared_ptr<zk::CaptureDevice>>& devices) override
    {
        ++scans;
        return TestCaptureEnumerator::updateDeviceList(devices);
    }
    std::atomic<int> scans{ 0 };
};

// What the device-change detector's listeners hear: "+1" connected, "-1" disconnected.
class DeviceEvents : public zk::DeviceChangeListener
{
public:
    // The category goes into the text as its number, so a connected device of category 3 is
    // recorded as "+3".
    void DeviceGotConnected(zk::DeviceCategory c) override { add("+" + std::to_string(c)); }
    void DeviceGotDisconnected(zk::DeviceCategory c) override { add("-" + std::to_string(c)); }
    // No test expects a "~" entry, so a stray change event makes the exact list comparisons fail
    // instead of passing unseen.
    void DeviceChanged(zk::DeviceCategory c) override { add("~" + std::to_string(c)); }
    using zk::DeviceChangeListener::DeviceGotConnected;
    using zk::DeviceChangeListener::DeviceGotDisconnected;

    // Hands over the recorded events and leaves the list empty, both under one lock, so an event
    // is returned by exactly one call. Tests also call it just to drop what a preparatory step
    // caused.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }

private:
    void add(std::string e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class StreamEvents : public zk::CaptureStreamListener
{
public:
    // Stores the id and not the stream, so listening never keeps a stream alive. The tests that
    // expect an input to expire after its device is removed rely on this.
    void onCaptureStreamChanged(zk::CaptureStream& stream) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(stream.getUniqueId());
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(ids, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> ids;
};

class ContentChanges : public zk::VideoSourceListener
{
public:
    void sourceContentChanged(zk::VideoSource&) override { ++count; }
    std::atomic<int> count{ 0 };
};

// An input that records what it is asked to match.
class MatchingInput : public TestCaptureInput
{
public:
    using TestCaptureInput::TestCaptureInput;
    void matchSize(int width, int height, double fps) override
    {
        // The frame rate is cut to a whole number for the text: 25 gives "@25", and 59.94 would
        // give "@59".
        asked.push_back(std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(int(fps)));
    }
    std::vector<std::string> asked;
};

// A device of the test kind with one recording input.
class MatchingDevice : public TestCaptureDevice
{
public:
    // The base gets empty input and output lists because the one input must be a MatchingInput. It
    // is added here by hand, which puts it at index 0, where matching() looks for it.
    MatchingDevice(std::string id, std::string inputId, std::string inputName)
        : TestCaptureDevice(std::move(id), "Matching", {}, {})
    {
        auto in = std::make_shared<MatchingInput>(*this, log, inputId, inputName, 1280, 720);
        in->setSize(1280, 720);
        addInput(in);
    }
    static std::shared_ptr<MatchingDevice> make(std::string id, std::string inputId, std::string inputName)
    {
        return zk::CaptureDevice::create<MatchingDevice>(std::move(id), std::move(inputId), std::move(inputName));
    }
    std::shared_ptr<MatchingInput> matching() const
    {
        // The static cast holds because the constructor puts a MatchingInput at index 0. The
        // result is a strong reference, so a test must drop it before it expects the input to go.
        return std::static_pointer_cast<MatchingInput>(getInput(0).lock());
    }
};

// A card with a capture input and a playout output that share the hardware (exclusive).
std::shared_ptr<TestCaptureDevice> card(const std::string& id, const std::string& name = "Card")
{
    // Stream ids derive from the device id: card("a") has the input "a.in" and the output "a.out",
    // named "Card In" and "Card Out". The tests look streams up by these ids.
    return TestCaptureDevice::make(id, name, { { id + ".in", name + " In", 1920, 1080 } },
                                   { { id + ".out", name + " Out", 1920, 1080 } }, true);
}

// Takes the list by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Entries whose stream is already gone are skipped, so the result can be shorter than the list
// passed in.
std::vector<std::string> ids(const std::vector<std::weak_ptr<zk::CaptureDeviceInput>>& list)
{
    std::vector<std::string> out;
    for (const auto& weak : list)
        if (auto s = weak.lock())
            out.push_back(s->getUniqueId());
    return out;
}

// The root with the detector and the capture-device manager, hot-plug from the fakes, and one
// enumerator of the test kind reaching the manager through its hook.
class CaptureManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both bits are needed: the manager announces its changes through the detector, and the
        // fixture listens there and not at the manager.
        root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
        ASSERT_TRUE(root->setup());
        manager = root->getCaptureDeviceManager();
        ASSERT_NE(manager, nullptr);
        // The enumerator is added before the listener, so nothing announced while it is being
        // added can end up in a test's first events.take().
        manager->addEnumerator(enumerator);
        root->getDeviceChangeDetector()->addListener(events, false);
    }

    void TearDown() override
    {
        // The detector is looked up again and checked, since the test body may have released the
        // root by now. The listener is a fixture member and must be off the detector's list before
        // it is destroyed.
        if (root->getDeviceChangeDetector())
            root->getDeviceChangeDetector()->removeListener(events);
        // The sources hold opens on the manager's inputs, so they are destroyed while the manager
        // still has its devices.
        sources.clear();
        // AfterReleaseHotplugChangesNothing has already released the root when it gets here, so
        // for that test this is a second release.
        root->release();
        // The devices the enumerator still lists go while the root is there.
        enumerator.reset();
        root->shutdown();
        // The instance is deleted so that the next test's SetUp creates a root of its own.
        zk::Zenkit::deleteInstance();
    }

    // Walks the list by index up to the reported count, so one comparison checks the count, the
    // order and the lookup by index together.
    std::vector<std::string> inputIds() const
    {
        std::vector<std::weak_ptr<zk::CaptureDeviceInput>> list;
        for (size_t i = 0; i < manager->getNumInputDevices(); ++i)
            list.push_back(manager->getDeviceInput(i));
        return ids(list);
    }

    // Takes ownership of the source until sources is cleared, even if it is of another type and
    // the caller gets null back. A null source is not stored, so the result of a failed creation
    // can be passed straight in.
    zk::CaptureDeviceVideoSource* keep(zk::VideoSource* source)
    {
        auto* capture = dynamic_cast<zk::CaptureDeviceVideoSource*>(source);
        if (source)
            sources.emplace_back(source);
        return capture;
    }

    // Accepts a null node, so the result of a lookup or of writeState() can be passed on
    // unchecked.
    static zk::XmlNode* child(zk::XmlNode* node, const char* name) { return node ? node->first_node(name) : nullptr; }

    // The "CaptureStream" child of the source's state as written; empty when there is none.
    static std::string streamStateOf(zk::VideoSource& source)
    {
        // The document owns the nodes written into it and ends with this function, so the stream
        // node is turned into text before returning.
        zk::XmlDocument document;
        zk::XmlNode* stream = child(source.writeState(document, true), "CaptureStream");
        return stream ? zk::XmlUtils::nodeToString(stream) : std::string();
    }

    // Declared first, so it is in place before SetUp creates the root and is destroyed after all
    // the other members.
    zk::ScopedFakeDeviceSources fakes;
    zk::Zenkit* root = nullptr;
    zk::CaptureDeviceManager* manager = nullptr;
    // Shared with the manager. A test adds and removes devices through this pointer, and TearDown
    // drops it between release and shutdown.
    std::shared_ptr<CountingEnumerator> enumerator = std::make_shared<CountingEnumerator>();
    DeviceEvents events;
    std::vector<std::unique_ptr<zk::VideoSource>> sources;
};

TEST_F(CaptureManagerTest, WithoutHardwareEveryListIsEmpty)
{
    EXPECT_EQ(manager->getNumInputDevices(), 0u);
    EXPECT_EQ(manager->getNumOutputDevices(), 0u);
    // An index past the end yields an expired pointer, not an error. The unknown id two lines down
    // behaves the same way.
    EXPECT_TRUE(manager->getDeviceInput(0).expired());
    EXPECT_TRUE(manager->getDeviceOutput(0).expired());
    EXPECT_TRUE(manager->getDeviceInput(std::string("a.in")).expired());
    // The return value tells whether the lists changed, and with no devices there is nothing to
    // change.
    EXPECT_FALSE(manager->refreshDevices());
    EXPECT_TRUE(events.take().empty());
}

TEST_F(CaptureManagerTest, ListsFollowDevicesInOrderAndAnnounceThroughTheDetector)
{
    StreamEvents streams;
    manager->getStreamBroadcaster().addListener(streams, false);

    enumerator->addDevice(card("a"));
    enumerator->addDevice(TestCaptureDevice::make("b", "Twin", { { "b.in1", "Twin 1", 64, 32 }, { "b.in2", "", 64, 32 } }, {}));
    // One announcement per device, not per stream: "b" brings two inputs and still gives a single
    // "+1".
    EXPECT_EQ(events.take(), (std::vector<std::string>{ "+1", "+1" }));
    EXPECT_EQ(inputIds(), (std::vector<std::string>{ "a.in", "b.in1", "b.in2" }));
    ASSERT_EQ(manager->getNumOutputDevices(), 1u);
    EXPECT_EQ(manager->getDeviceOutput(0).lock()->getUniqueId(), "a.out");
    EXPECT_EQ(manager->getDeviceOutput(std::string("a.out")).lock(), manager->getDeviceOutput(0).lock());
    EXPECT_EQ(manager->getDeviceInput(std::string("b.in2")).lock(), manager->getDeviceInput(2).lock());
    EXPECT_TRUE(manager->getDeviceInput(3).expired());
    EXPECT_TRUE(manager->getDeviceInput(std::string("a.out")).expired()) << "inputs and outputs are apart";

    // A refresh that changes nothing rebuilds the lists and says nothing.
    const int scans = enumerator->scans;
    EXPECT_FALSE(manager->refreshDevices());
    EXPECT_EQ(enumerator->scans, scans + 1);
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(inputIds(), (std::vector<std::string>{ "a.in", "b.in1", "b.in2" }));

    // Every listed stream's change is relayed, once, whoever caused it.
    auto input = manager->getDeviceInput(std::string("a.in")).lock();
    ASSERT_TRUE(input->open());
    // card() makes an exclusive device, so opening its input also changes the output. That is why
    // one open gives two notices, the blocked output first.
    EXPECT_EQ(streams.take(), (std::vector<std::string>{ "a.out", "a.in" })) << "blocked, then in use";
    input->close();
    streams.take();

    const std::weak_ptr<zk::CaptureDeviceInput> weak = input;
    // The test's own strong reference has to go before the removal, otherwise the weak pointer
    // would still lock afterwards.
    input.reset();
    enumerator->removeDevice("a");
    EXPECT_EQ(events.take(), (std::vector<std::string>{ "-1" }));
    EXPECT_EQ(inputIds(), (std::vector<std::string>{ "b.in1", "b.in2" }));
    EXPECT_TRUE(weak.expired()) << "the device and its streams went with the manager's hold";
    // The listener is local to the test while the broadcaster lives on into TearDown, so it must
    // be taken off the list here.
    manager->getStreamBroadcaster().removeListener(streams);
}

TEST_F(CaptureManagerTest, OnlyUsbPciAndCategoryFiveScan)
{
    const struct
    {
        int category;
        bool scans;
    } cases[] = { { 0, false }, { 1, false }, { 2, true }, { 3, true }, { 4, false }, { 5, true }, { 6, false } };
    for (const auto& c : cases)
    {
        // Connected runs first, so that the second pass has a device "x" to remove. Each category
        // therefore starts and ends with an empty enumerator.
        for (bool connected : { true, false })
        {
            // A device came or went without the enumerator saying so: only a scan finds it.
            if (connected)
                enumerator->addDevice(card("x"), false);
            else
                enumerator->removeDevice("x", false);
            // Read after the silent add or remove, so the difference below covers just the one
            // notice to the manager.
            const int before = enumerator->scans;
            const auto category = static_cast<zk::DeviceCategory>(c.category);
            if (connected)
                manager->DeviceGotConnected(category);
            else
                manager->DeviceGotDisconnected(category);
            EXPECT_EQ(enumerator->scans - before, c.scans ? 1 : 0) << c.category << (connected ? " +" : " -");
            // The manager is called directly, so the triggering category is not heard. A scan that
            // finds the change announces it as category 1 whatever set it off: category 3
            // connected gives "+1", not "+3".
            const std::vector<std::string> heard = events.take();
            if (c.scans)
                EXPECT_EQ(heard, (std::vector<std::string>{ connected ? "+1" : "-1" })) << c.category;
            else
                EXPECT_TRUE(heard.empty()) << c.category;
            // Leave the lists in step for the next case.
            manager->refreshDevices();
            // For a category that does not scan, it is the refresh above that finds "x" and
            // announces it. Dropping that event keeps it out of the next case: after category 0
            // connected, a "+1" is discarded here.
            events.take();
        }
    }
}

TEST_F(CaptureManagerTest, HotplugThroughTheDetectorRescans)
{
    // The fakes expose the detector through this pointer, which is used without a check below, so
    // a null ends the test here.
    ASSERT_NE(zk::FakeHotplug::detector, nullptr);
    enumerator->addDevice(card("p"), false);
    zk::FakeHotplug::detector->pciDeviceAdded();
    // The manager hears the detector (and announces) within the detector's own pass.
    EXPECT_EQ(sorted(events.take()), (std::vector<std::string>{ "+1", "+3" }));
    EXPECT_EQ(inputIds(), (std::vector<std::string>{ "p.in" }));

    enumerator->removeDevice("p", false);
    zk::FakeHotplug::detector->pciDeviceRemoved();
    EXPECT_EQ(sorted(events.take()), (std::vector<std::string>{ "-1", "-3" }));
    EXPECT_TRUE(inputIds().empty());
}

TEST_F(CaptureManagerTest, AfterReleaseHotplugChangesNothing)
{
    enumerator->addDevice(card("r"));
    events.take();
    root->release();
    // The manager object is still usable after the release, but its lists are empty.
    EXPECT_EQ(manager->getNumInputDevices(), 0u);
    EXPECT_EQ(manager->getNumOutputDevices(), 0u);

    // From here every way to trigger a scan is tried once: an enumerator's notice, the detector, a
    // direct call, a new enumerator and an explicit refresh. The count must not move.
    const int scans = enumerator->scans;
    enumerator->addDevice(card("s"));
    zk::FakeHotplug::detector->pciDeviceAdded();
    manager->DeviceGotConnected(zk::DEVICE_USB);
    manager->addEnumerator(std::make_shared<TestCaptureEnumerator>());
    EXPECT_FALSE(manager->refreshDevices());
    EXPECT_EQ(enumerator->scans, scans) << "the enumerators are gone";
    EXPECT_EQ(manager->getNumInputDevices(), 0u);
    EXPECT_TRUE(manager->getDeviceInput(std::string("s.in")).expired());
    // The detector still passes PCI on, but no longer hears the manager.
    EXPECT_EQ(events.take(), (std::vector<std::string>{ "+3" }));
    EXPECT_EQ(manager->createSource("s.in"), nullptr);
}

TEST_F(CaptureManagerTest, CreateSourceNeedsAnInputThatOpens)
{
    enumerator->addDevice(card("c"));
    auto output = manager->getDeviceOutput(std::string("c.out")).lock();
    auto input = manager->getDeviceInput(std::string("c.in")).lock();
    ASSERT_TRUE(output && input);

    const struct
    {
        const char* name;
        const char* id;
        bool holdOutput;
        const char* line;
    } cases[] = {
        { "unknown id", "c.none", false, "  ERROR: Failed to create source from unique id: c.none" },
        { "an output's id", "c.out", false, "  ERROR: Failed to create source from unique id: c.out" },
        { "input blocked by the output", "c.in", true, "   INFO: Failed to open input for unique id: c.in." },
    };
    for (const auto& c : cases)
    {
        if (c.holdOutput)
        {
            // The card is exclusive, so holding its output blocks "c.in". The id is then found but
            // the open fails, which gives the INFO line in place of the ERROR line.
            ASSERT_TRUE(output->open());
        }
        // Made anew for each case and after the output was opened, so the expected line must come
        // from this createSource() call.
        zktest::LogCapture log;
        EXPECT_EQ(manager->createSource(c.id), nullptr) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
        // A failed creation must not leave an open behind, in the blocked case too.
        EXPECT_EQ(input->getStreamOpenCount(), 0) << c.name;
        if (c.holdOutput)
            output->close();
    }

    // Free again: the source holds the one open made for it until it goes.
    auto* source = keep(manager->createSource("c.in"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getCreator(), manager);
    EXPECT_EQ(source->getDeviceId(), "c.in");
    EXPECT_EQ(input->getStreamOpenCount(), 1);
    // This overload takes saved state instead of an id. An expired state yields no source.
    EXPECT_EQ(manager->createSource(std::weak_ptr<zk::XmlState>()), nullptr);
    sources.clear();
    EXPECT_EQ(input->getStreamOpenCount(), 0);
}

TEST_F(CaptureManagerTest, SavedSourceIsRecreatedForTheSameInput)
{
    // The inputs differ in width, 32 and 48, so the later check for 48 shows that the second input
    // was chosen by id and not simply the first in the list.
    enumerator->addDevice(TestCaptureDevice::make("d", "Deck", { { "d.in1", "One", 32, 16 }, { "d.in2", "Two", 48, 16 } }, {}));
    auto* first = keep(manager->createSource("d.in2"));
    ASSERT_NE(first, nullptr);

    zk::XmlDocument document;
    zk::XmlNode* saved = first->writeState(document, true);
    zk::XmlNode* record = child(saved, "CaptureSource");
    ASSERT_NE(record, nullptr) << zk::XmlUtils::nodeToString(saved);
    ASSERT_NE(record->first_attribute("deviceId"), nullptr);
    EXPECT_EQ(std::string(record->first_attribute("deviceId")->value()), "d.in2");

    auto* again = keep(manager->createSourceFromXML(saved));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getDeviceId(), "d.in2");
    EXPECT_EQ(again->getCreator(), manager);
    EXPECT_EQ(again->getWidth(), 48);
    // Both sources are alive and each holds its own open on the same input, so the count is 2.
    EXPECT_EQ(manager->getDeviceInput(std::string("d.in2")).lock()->getStreamOpenCount(), 2);

    // Without a "CaptureSource" child the manager declines, quietly.
    zk::XmlDocument other;
    zk::XmlNode* plain = other.allocate_node(rapidxml::node_element, "VideoSource");
    zktest::LogCapture log;
    EXPECT_EQ(manager->createSourceFromXML(plain), nullptr);
    EXPECT_EQ(manager->createSourceFromXML(nullptr), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CaptureManagerTest, InputExtensionFollowsTheStream)
{
    enumerator->addDevice(card("e", "Deck"));
    auto input = manager->getDeviceInput(std::string("e.in")).lock();
    auto output = manager->getDeviceOutput(std::string("e.out")).lock();
    std::shared_ptr<zk::CaptureDeviceInputExtension> extension = input->getExtension();
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension, input->getExtension()) << "made once";
    EXPECT_EQ(extension->getCategoryName(), "Capture Devices");
    EXPECT_EQ(extension->getUniqueId(), "e.in");
    EXPECT_EQ(extension->getDisplayName(), "Deck In");

    ASSERT_TRUE(output->open());
    extension->onCaptureStreamChanged(*input); // as the asynchronous delivery would
    // The display name is the input's name, then " - " and the reason for the block. Once the
    // output is closed and the change delivered, the suffix goes again.
    EXPECT_EQ(extension->getDisplayName(), "Deck In - Already in use by e.out.");
    EXPECT_EQ(extension->createSource(std::weak_ptr<zk::XmlState>()), nullptr) << "blocked";
    output->close();
    extension->onCaptureStreamChanged(*input);
    EXPECT_EQ(extension->getDisplayName(), "Deck In");

    // Its sources come from the root's manager, for the input's id whatever id is passed.
    auto* source = keep(extension->createSource(std::weak_ptr<zk::XmlState>()));
    // The same expired state that makes the manager's createSource() decline is accepted here,
    // because the extension already knows its input.
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getDeviceId(), "e.in");
    EXPECT_EQ(source->getCreator(), manager);
    zk::XmlDocument document;
    zk::XmlNode* record = extension->saveSourceToXML(document, source);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(zk::XmlUtils::nodeToString(record), zk::XmlUtils::nodeToString(manager->saveSourceToXML(document, source)));
}

// ---- the capture video source ----

TEST_F(CaptureManagerTest, SourceKeepsTheStreamStateWhileItsDeviceIsAway)
{
    ContentChanges changes;
    enumerator->addDevice(card("k"));
    auto* source = keep(manager->createSource("k.in"));
    ASSERT_NE(source, nullptr);
    source->addListener(changes, false);
    auto input = std::static_pointer_cast<TestCaptureInput>(manager->getDeviceInput(std::string("k.in")).lock());
    // A new card has deinterlacing on, as the check on the returned device shows. Turning it off
    // makes the saved state differ from the default, so a restored value can be told from a fresh
    // one.
    input->getDeinterlaceParam()->setValue(false, zk::ValueChangeInfo());
    const std::string bound = streamStateOf(*source);
    // Guards the comparisons below: streamStateOf() gives an empty string when there is no stream
    // node, and two empty strings would compare equal.
    ASSERT_NE(bound.find("Deinterlace"), std::string::npos) << bound;
    input.reset();

    enumerator->removeDevice("k");
    EXPECT_EQ(changes.count, 1) << "told of the removal";
    EXPECT_EQ(streamStateOf(*source), bound) << "the stream's text is kept and written back unchanged";
    // Without an input there is no name to show, so the description falls back to this text and
    // the settings to null.
    EXPECT_EQ(source->getDescription(), "Live Feed");
    EXPECT_EQ(source->getSettings(), nullptr);

    zktest::LogCapture log;
    // This is a new device object with the same ids. The source finds its input again by id, not
    // by object.
    enumerator->addDevice(card("k"));
    EXPECT_EQ(changes.count, 2) << "told of the arrival";
    auto back = std::static_pointer_cast<TestCaptureInput>(manager->getDeviceInput(std::string("k.in")).lock());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStreamOpenCount(), 0) << "binding waits for the render thread's update";
    EXPECT_TRUE(back->getDeinterlaceParam()->getValue());

    // The arrival only notified the listeners. It is this call that opens the input, applies the
    // kept state and logs it.
    source->update(zk::TimeInfo(1000.0), zk::Positions());
    EXPECT_TRUE(log.contains("   INFO: CaptureVideoSource opened device!"));
    EXPECT_EQ(back->getStreamOpenCount(), 1);
    EXPECT_FALSE(back->getDeinterlaceParam()->getValue()) << "reopened with the saved state";
    EXPECT_EQ(source->getDescription(), "Card In");
    EXPECT_EQ(streamStateOf(*source), bound);

    log.clear();
    source->update(zk::TimeInfo(2000.0), zk::Positions());
    EXPECT_FALSE(log.containsText("opened device")) << "bound already";
    EXPECT_EQ(back->getStreamOpenCount(), 1);
    source->removeListener(changes);
    sources.clear();
    EXPECT_EQ(back->getStreamOpenCount(), 0);
}

TEST_F(CaptureManagerTest, SourceRestoredWhileItsDeviceIsAbsent)
{
    enumerator->addDevice(card("m"));
    auto* original = keep(manager->createSource("m.in"));
    ASSERT_NE(original, nullptr);
    // Set away from its default of true, so the value read at the end can only come from the saved
    // state.
    manager->getDeviceInput(std::string("m.in")).lock()->getDeinterlaceParam()->setValue(false, zk::ValueChangeInfo());
    zk::XmlDocument document;
    zk::XmlNode* saved = original->writeState(document, true);
    const std::string text = streamStateOf(*original);
    ASSERT_FALSE(text.empty());
    // The source goes before its device. The saved nodes belong to the document, so they outlive
    // both.
    sources.clear();
    enumerator->removeDevice("m");

    // Restoring succeeds although no input has this id, unlike createSource() with an unknown id,
    // which gives null. The source keeps the id and the stream's text until the device arrives.
    auto* restored = keep(manager->createSourceFromXML(saved));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getDeviceId(), "m.in");
    EXPECT_EQ(streamStateOf(*restored), text);
    // Writing does not use up the kept text, so a state can be saved repeatedly while the device
    // is away.
    EXPECT_EQ(streamStateOf(*restored), text) << "written twice";

    enumerator->addDevice(card("m"));
    restored->update(zk::TimeInfo(1000.0), zk::Positions());
    auto input = manager->getDeviceInput(std::string("m.in")).lock();
    EXPECT_EQ(input->getStreamOpenCount(), 1);
    EXPECT_FALSE(input->getDeinterlaceParam()->getValue());
}

TEST_F(CaptureManagerTest, ReadingStateAgainNeverOpensAgain)
{
    enumerator->addDevice(TestCaptureDevice::make("n", "Deck", { { "n.in1", "One", 32, 16 }, { "n.in2", "Two", 32, 16 } }, {}));
    auto one = manager->getDeviceInput(std::string("n.in1")).lock();
    auto two = manager->getDeviceInput(std::string("n.in2")).lock();
    auto* source = keep(manager->createSource("n.in1"));
    ASSERT_NE(source, nullptr);
    zk::XmlDocument document;
    zk::XmlNode* stateOne = source->writeState(document, true);

    for (int i = 0; i < 2; ++i)
        source->readState(stateOne, false);
    // Reading a state that names the input already bound adds no open: one from the creation, none
    // from the two reads.
    EXPECT_EQ(one->getStreamOpenCount(), 1);

    // A state naming the other input: the first is let go before the second is opened.
    zk::XmlNode* stateTwo = zk::XmlUtils::copyNode(document, stateOne);
    // The id is changed on a copy because stateOne serves as the template again below. The
    // attribute stores the pointer and not a copy of the text, which is fine for a literal.
    child(stateTwo, "CaptureSource")->first_attribute("deviceId")->value("n.in2");
    source->readState(stateTwo, false);
    source->readState(stateTwo, false);
    EXPECT_EQ(one->getStreamOpenCount(), 0);
    EXPECT_EQ(two->getStreamOpenCount(), 1);
    EXPECT_EQ(source->getDeviceId(), "n.in2");

    // An id that no input has: the bound one is let go too, and the source waits for that id.
    zk::XmlNode* stateGone = zk::XmlUtils::copyNode(document, stateOne);
    child(stateGone, "CaptureSource")->first_attribute("deviceId")->value("n.in9");
    source->readState(stateGone, false);
    EXPECT_EQ(two->getStreamOpenCount(), 0);
    // The unknown id replaces the old one even though nothing could be bound.
    EXPECT_EQ(source->getDeviceId(), "n.in9");
    sources.clear();
    // The source is unbound when it is destroyed, so it must not close anything: both counts stay
    // at 0.
    EXPECT_EQ(one->getStreamOpenCount(), 0);
    EXPECT_EQ(two->getStreamOpenCount(), 0);
}

TEST_F(CaptureManagerTest, SourceAsksItsInputForSizesAndNames)
{
    auto device = MatchingDevice::make("q", "q.in", "");
    enumerator->addDevice(device);
    auto input = device->matching();
    auto* source = keep(manager->createSource("q.in"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getWidth(), 1280);
    EXPECT_FALSE(source->isResizable());

    source->matchSize(1920, 1080, 0);
    source->matchSize(1280, 720, 25);
    // A frame rate of 0 reaches the input as 60, while 25 is passed on as it is. The second
    // request names the size the input already has and is still forwarded.
    EXPECT_EQ(input->asked, (std::vector<std::string>{ "1920x1080@60", "1280x720@25" }));
    EXPECT_EQ(source->getDescription(), "Live Feed") << "no display name";

    const struct
    {
        bool inputCan;
        int opens;
        bool expected;
    } cases[] = { { true, 1, true }, { true, 2, false }, { false, 1, false } };
    // The source itself holds one open, so opens is the total: 2 means one more by the test.
    // Matching is possible when the input can do it and the source is the sole opener.
    for (const auto& c : cases)
    {
        input->setCanMatchSize(c.inputCan);
        for (int i = 1; i < c.opens; ++i)
        {
            ASSERT_TRUE(input->open());
        }
        EXPECT_EQ(source->canMatchSize(), c.expected) << c.inputCan << " " << c.opens;
        // Undoes the extra opens, so each case starts again from the source's own one.
        for (int i = 1; i < c.opens; ++i)
            input->close();
    }
    // The settings are the input's own parameter container, the same object and not a copy.
    EXPECT_EQ(source->getSettings(), input->getParams());
    EXPECT_TRUE(source->hasCustomThumbnail() && source->hasLiveThumbnail());

    // Both strong references are dropped first, since either could keep the input alive past the
    // removal.
    input.reset();
    device.reset();
    enumerator->removeDevice("q");
    EXPECT_FALSE(source->canMatchSize());
    EXPECT_EQ(source->getSettings(), nullptr);
    source->matchSize(1920, 1080, 0); // nothing to ask
}

TEST_F(CaptureManagerTest, OnlyCaptureEventsReachTheSourcesListeners)
{
    enumerator->addDevice(TestCaptureDevice::make("u", "Deck", { { "u.in1", "One", 32, 16 }, { "u.in2", "Two", 32, 16 } }, {}));
    auto* source = keep(manager->createSource("u.in1"));
    ASSERT_NE(source, nullptr);
    ContentChanges changes;
    source->addListener(changes, false);
    auto one = manager->getDeviceInput(std::string("u.in1")).lock();
    auto two = manager->getDeviceInput(std::string("u.in2")).lock();

    const struct
    {
        const char* name;
        std::function<void(zk::DeviceCategory)> event;
    } events[] = {
        { "connected", [&](zk::DeviceCategory c) { source->DeviceGotConnected(c); } },
        { "disconnected", [&](zk::DeviceCategory c) { source->DeviceGotDisconnected(c); } },
        { "changed", [&](zk::DeviceCategory c) { source->DeviceChanged(c); } },
    };
    for (const auto& e : events)
        for (int category = 0; category <= 6; ++category)
        {
            const int before = changes.count;
            e.event(static_cast<zk::DeviceCategory>(category));
            // The source's handlers are called directly, without the detector. Of the seven
            // categories 1 alone is passed on, once for each kind of event.
            EXPECT_EQ(changes.count - before, category == 1 ? 1 : 0) << e.name << " " << category;
        }
    // None of the category 1 events made the source open its input a second time.
    EXPECT_EQ(one->getStreamOpenCount(), 1);

    // Stream changes: only its own input's.
    const int before = changes.count;
    two->block(zk::CaptureStream::Inactive, "No signal.");
    EXPECT_EQ(changes.count, before);
    one->block(zk::CaptureStream::Inactive, "No signal.");
    EXPECT_EQ(changes.count, before + 1);
    // The source stays in the fixture until TearDown, but the listener ends with this test, so it
    // is removed first.
    source->removeListener(changes);
}

} // namespace
