// Reads arbitrary documents (through the bounded loader) as saved capture video sources: the
// root's capture-device manager offers two inputs of the tests' device kind, one of which shares
// its card with an output. Each element goes through the manager's createSourceFromXML and into a
// fresh source's readState, is read a second time, written, and the written state is read into a
// third source. Whatever the bytes say, a source holds at most one open of one input, reading a
// state again opens nothing more, a written state names the device id the source holds, and once
// the sources are gone every input is closed.
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "core/tests/FakeDeviceSources.h"
#include "params/parameters/ZKParameter.h"
#include "video/sources/capture/ZKCaptureDeviceManager.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/tests/CaptureTestDevices.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

zk::CaptureDeviceManager* manager = nullptr;
std::vector<std::shared_ptr<zk::CaptureDeviceInput>> inputs;
std::shared_ptr<zk::CaptureDeviceOutput> output;

int32_t totalOpens()
{
    int32_t total = 0;
    for (const auto& input : inputs)
        total += input->getStreamOpenCount();
    return total;
}

// Every live source may hold one open; no input is open more often than sources exist.
void checkOpens(size_t liveSources)
{
    if (totalOpens() > static_cast<int32_t>(liveSources))
        std::abort();
}

void readWriteRead(const zk::XmlNode* node)
{
    // Each source with the way it first read the node (the manager's checks the element name).
    std::vector<std::pair<std::unique_ptr<zk::VideoSource>, bool>> sources;
    if (zk::VideoSource* made = manager->createSourceFromXML(node))
        sources.emplace_back(made, false);
    checkOpens(sources.size());

    auto direct = std::make_unique<zk::CaptureDeviceVideoSource>();
    direct->setCreator(manager);
    direct->readState(node, true);
    sources.emplace_back(std::move(direct), true);
    checkOpens(sources.size());

    for (auto& [source, ignoreName] : sources)
    {
        auto* capture = static_cast<zk::CaptureDeviceVideoSource*>(source.get());
        const int32_t before = totalOpens();
        capture->readState(node, ignoreName);
        if (totalOpens() > before)
            std::abort(); // a state read again opened the input again

        zk::XmlDocument document;
        zk::XmlNode* written = capture->writeState(document, true);
        if (!written)
            std::abort();
        const zk::XmlNode* record = written->first_node("CaptureSource");
        const zk::XmlAttribute* id = record ? record->first_attribute("deviceId") : nullptr;
        if (!id || std::string(id->value(), id->value_size()) != capture->getDeviceId())
            std::abort();

        auto copy = std::make_unique<zk::CaptureDeviceVideoSource>();
        copy->setCreator(manager);
        copy->readState(written, false);
        if (copy->getDeviceId() != capture->getDeviceId())
            std::abort();
        checkOpens(sources.size() + 1);
    }
    sources.clear();
    if (totalOpens() != 0)
        std::abort(); // an open outlived its source
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static zk::ScopedFakeDeviceSources fakes;
    zk::Zenkit* root = zk::Zenkit::create(zk::Zenkit::CAPTURE_DEVICES_BIT | zk::Zenkit::DEVICE_DETECTION_BIT);
    if (!root || !root->setup())
        std::abort();
    manager = root->getCaptureDeviceManager();
    static auto enumerator = std::make_shared<zktest::TestCaptureEnumerator>();
    enumerator->addDevice(zktest::TestCaptureDevice::make("card", "Card", { { "card.in", "Card In", 64, 32 } },
                                                          { { "card.out", "Card Out", 64, 32 } }, true));
    enumerator->addDevice(zktest::TestCaptureDevice::make("cam", "", { { "cam.in", "", 0, 0 } }, {}));
    manager->addEnumerator(enumerator);
    for (const char* id : { "card.in", "cam.in" })
        inputs.push_back(manager->getDeviceInput(std::string(id)).lock());
    output = manager->getDeviceOutput(std::string("card.out")).lock();
    if (!inputs[0] || !inputs[1] || !output)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses whether the card's output holds the hardware (its input is blocked).
    const bool holdOutput = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    for (const auto& input : inputs)
        input->getDeinterlaceParam()->setValue(true, zk::ValueChangeInfo());
    if (holdOutput && !output->open())
        std::abort();
    int budget = 8;
    for (const zk::XmlNode* node = document->first_node(); node && budget > 0; node = node->next_sibling(), --budget)
        if (node->type() == rapidxml::node_element)
            readWriteRead(node);
    if (holdOutput)
        output->close();
    // The sources' chains were handed to the graphics-object manager: free them as the host would.
    zk::Zenkit::getInstance()->executeMessageTask();
    return 0;
}
