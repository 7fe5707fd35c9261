// Fixture files come from outside: any document loads as a fixture or is refused, and the fixture
// then writes into a universe with an image of any length, never past the 512 channels, with its
// channel count and pixel area within their limits.
#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNFixture.h"

#include "core/xml/ZKXmlUtils.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // The first bytes choose the start channel and the image length; the rest is the document.
    const uint16_t start = uint16_t((data[0] | (data[1] << 8)) % 600);
    const size_t imageBytes = size_t(data[2]) * 37 + data[3];
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return 0;
    // A file that is never written: loading does not save.
    const juce::File file("/nonexistent/fuzz/Fixture.xml");
    std::shared_ptr<qn::Fixture> fixture = qn::Fixture::createFromXml(file, *document);
    if (!fixture)
        return 0;
    if (fixture->getPixelWidth() > 512 || fixture->getPixelHeight() > 512 || fixture->getGamma() < 1.0
        || fixture->getGamma() > 3.0)
        std::abort();
    if (fixture->getPixelMapping().size() != size_t(fixture->getPixelWidth()) * size_t(fixture->getPixelHeight()))
        std::abort();

    std::vector<uint8_t> image(imageBytes, 0x9c);
    auto grid = std::make_unique<qn::Dalgrid>(1);
    fixture->writeToUniverse(*grid, start, image.empty() ? nullptr : image.data(), image.size());
    fixture->writeToUniverse(*grid, start, nullptr, 0);
    return 0;
}
