// Hostile bytes as a stored waveform state: read through the core's XML layer into an imager,
// which either takes a summary that fits its layout or stays empty, then drawn and written again.
#include "tarnel/media/waveform/QNAudioWaveformImager.h"

#include "core/xml/ZKXmlUtils.h"
#include "video/formats/pixels/ZKPixels.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qn::AudioWaveformImager imager;
    zk::XmlUtils::loadXmlFromString(text, imager);

    // Either empty or every block two bytes a thumbnail sample.
    if (imager.getChannels().size() != size_t(imager.getNumChannels()))
        abort();
    for (const juce::MemoryBlock& block : imager.getChannels())
        if (int64_t(block.getSize()) != imager.getThumbnailLength() * 2)
            abort();
    if (imager.getNumChannels() > 0 && imager.getSamplesPerThumbnailSample() <= 0)
        abort();

    const int64_t length = imager.getSourceLength();
    imager.createImage(48, 17, 0, -1, 1.0f);
    imager.createImage(16, 9, length / 2, length, 3.0f);
    imager.createImage(7, 5, length + 100, 1000, 0.5f);
    zk::XmlUtils::writeXmlToString(imager, true);
    return 0;
}
