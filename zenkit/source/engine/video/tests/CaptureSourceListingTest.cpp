// Capture inputs as kinds of video source: with both the video-source manager and the
// capture-device manager in the root (bits 0x108), the source registry lists every live input
// after its own kinds, finds them by unique id, creates sources of them by id and from saved
// state, and forgets an input once a rescan no longer finds its device.
#include "ZKVideoSourceManager.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "core/tests/LogCapture.h"
#include "video/sources/ZKSourceExtension.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/tests/CaptureTestDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zktest::TestCaptureDevice;
using zktest::TestCaptureEnumerator;

// One kind as the registry lists it.
struct Kind
{
    std::string id;
    std::string name;
    std::string category;
    bool operator==(const Kind&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Kind& k)
{
    return out << "{" << k.id << ", \"" << k.name << "\", " << k.category << "}";
}

class CaptureSourceListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = zk::Zenkit::create(zk::Zenkit::VIDEO_SOURCES_BIT | zk::Zenkit::CAPTURE_DEVICES_BIT);
        ASSERT_TRUE(root->setup());
        captures = root->getCaptureDeviceManager();
        sources = root->getVideoSourceManager();
        ASSERT_NE(captures, nullptr);
        ASSERT_NE(sources, nullptr);
        captures->addEnumerator(enumerator);
        sources->init(false);
    }

    void TearDown() override
    {
        made.clear();
        root->release();
        enumerator.reset();
        root->shutdown();
        zk::Zenkit::deleteInstance();
    }

    std::vector<Kind> kinds(bool includeInternal)
    {
        std::vector<Kind> out;
        for (const auto& e : sources->getExtensions(includeInternal))
            out.push_back({ e->getUniqueId(), e->getDisplayName(), e->getCategoryName() });
        return out;
    }

    zk::CaptureDeviceVideoSource* keep(zk::VideoSource* source)
    {
        if (source)
            made.emplace_back(source);
        return dynamic_cast<zk::CaptureDeviceVideoSource*>(source);
    }

    zk::VideoSource* fromXml(const std::string& xml)
    {
        zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(xml, true);
        return document ? sources->createVideoSourceFromXML(document->first_node()) : nullptr;
    }

    zk::ScopedFakeDeviceSources fakes;
    zktest::LogCapture log;
    zk::Zenkit* root = nullptr;
    zk::CaptureDeviceManager* captures = nullptr;
    zk::VideoSourceManager* sources = nullptr;
    std::shared_ptr<TestCaptureEnumerator> enumerator = std::make_shared<TestCaptureEnumerator>();
    std::vector<std::unique_ptr<zk::VideoSource>> made;
};

const char* const kCapture = "Capture Devices";

TEST_F(CaptureSourceListingTest, InputsFollowTheRegistrysOwnKindsInDeviceOrder)
{
    // Without devices only the registry's own kinds, all internal.
    EXPECT_TRUE(kinds(false).empty());
    const std::vector<Kind> own = kinds(true);
    ASSERT_EQ(own.size(), 2u);

    // Two devices, the second with two inputs; outputs are never kinds of source. The card's
    // input and output share the hardware, so opening the output renames the input's kind.
    enumerator->addDevice(TestCaptureDevice::make("card", "Card", { { "card.in", "Card In", 64, 32 } },
                                                  { { "card.out", "Card Out", 64, 32 } }, true));
    enumerator->addDevice(TestCaptureDevice::make(
        "twin", "Twin", { { "twin.2", "Twin B", 32, 16 }, { "twin.1", "Twin A", 32, 16 } }, {}));

    const std::vector<Kind> inputs = {
        { "card.in", "Card In", kCapture },
        { "twin.2", "Twin B", kCapture },
        { "twin.1", "Twin A", kCapture },
    };
    EXPECT_EQ(kinds(false), inputs) << "inputs are not internal, and keep the manager's order, not names'";
    std::vector<Kind> all = own;
    all.insert(all.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(kinds(true), all);

    for (const Kind& k : inputs)
    {
        zk::SourceExtension* found = sources->getSourceExtensionByUniqueId(k.id);
        ASSERT_NE(found, nullptr) << k.id;
        EXPECT_EQ(found->getUniqueId(), k.id);
        EXPECT_FALSE(found->isInternal());
    }
    EXPECT_EQ(sources->getSourceExtensionByUniqueId("card.out"), nullptr);
    EXPECT_EQ(sources->getSourceExtensionByUniqueId("card"), nullptr) << "a device is not an input";
    EXPECT_EQ(sources->getSourceExtensionByUniqueId("twin.1 "), nullptr) << "ids match byte for byte";

    auto output = captures->getDeviceOutput(std::string("card.out")).lock();
    ASSERT_TRUE(output && output->open());
    EXPECT_EQ(kinds(false)[0], (Kind{ "card.in", "Card In - Already in use by card.out.", kCapture }));
    output->close();
    EXPECT_EQ(kinds(false)[0], inputs[0]);
}

TEST_F(CaptureSourceListingTest, RegistryCreatesSourcesOfInputsByIdAndFromSavedState)
{
    enumerator->addDevice(TestCaptureDevice::make("cam", "Cam", { { "cam.in", "Cam In", 64, 32 } }, {}));
    zk::SourceExtension* kind = sources->getSourceExtensionByUniqueId("cam.in");
    ASSERT_NE(kind, nullptr);

    // By the kind, as a source browser does: opened on its input, recognised as recreatable.
    zk::CaptureDeviceVideoSource* byKind = keep(kind->createSource(std::string("cam.in")));
    ASSERT_NE(byKind, nullptr);
    EXPECT_EQ(byKind->getDeviceId(), "cam.in");
    EXPECT_EQ(captures->getDeviceInput(std::string("cam.in")).lock()->getStreamOpenCount(), 1);
    EXPECT_TRUE(sources->canRecreateVideoSource(*byKind));
    EXPECT_EQ(byKind->getExtension(), kind);

    // Saved and read back through the registry: the capture factory answers after the
    // generator and reader kinds have refused.
    zk::XmlDocument document;
    zk::XmlNode* saved = byKind->writeState(document, true);
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(saved->first_node("CaptureSource"), nullptr);
    zk::CaptureDeviceVideoSource* restored = keep(sources->createVideoSourceFromXML(saved));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getDeviceId(), "cam.in");

    // A saved source of an input that is not there is still a capture source, waiting for it.
    zk::CaptureDeviceVideoSource* waiting = keep(fromXml(
        "<VideoSource name=\"VideoSource\" type=\"CaptureVideoSource\"><CaptureSource deviceId=\"gone.in\"/>"
        "</VideoSource>"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->getDeviceId(), "gone.in");

    // Creating by an id no input has fails with the manager's line.
    EXPECT_EQ(kind->createSource(std::string("gone.in")), nullptr);
    EXPECT_TRUE(log.contains("  ERROR: Failed to create source from unique id: gone.in"));
}

TEST_F(CaptureSourceListingTest, InputOfARemovedDeviceLeavesTheListAtTheRescan)
{
    const struct
    {
        const char* name;
        bool announced; // the enumerator reports the removal itself, or a later rescan finds it
    } cases[] = { { "announced by the enumerator", true }, { "found by a rescan", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        enumerator->addDevice(TestCaptureDevice::make("a", "A", { { "a.in", "A In", 16, 8 } }, {}));
        enumerator->addDevice(TestCaptureDevice::make("b", "B", { { "b.in", "B In", 16, 8 } }, {}));
        ASSERT_EQ(kinds(false).size(), 2u);

        enumerator->removeDevice("a", c.announced);
        if (!c.announced)
        {
            // Until the rescan the manager still holds the device, and the registry lists it.
            EXPECT_EQ(kinds(false).size(), 2u);
            EXPECT_TRUE(captures->refreshDevices());
        }
        EXPECT_EQ(kinds(false), (std::vector<Kind>{ { "b.in", "B In", kCapture } }));
        EXPECT_EQ(sources->getSourceExtensionByUniqueId("a.in"), nullptr);
        EXPECT_EQ(keep(sources->getSourceExtensionByUniqueId("b.in")->createSource(std::string("a.in"))), nullptr);

        enumerator->removeDevice("b");
        EXPECT_TRUE(kinds(false).empty());
        EXPECT_EQ(kinds(true).size(), 2u);
    }
}

TEST_F(CaptureSourceListingTest, ReleasedRootListsNoInputs)
{
    enumerator->addDevice(TestCaptureDevice::make("r", "R", { { "r.in", "R In", 16, 8 } }, {}));
    ASSERT_EQ(kinds(false).size(), 1u);
    root->release();
    EXPECT_TRUE(kinds(false).empty());
    EXPECT_EQ(sources->getSourceExtensionByUniqueId("r.in"), nullptr);
}

} // namespace
