/*
 * Opens a FLAC stream with JUCE's reader, then opens the same file a second time through
 * AudioFormatReaderFFMPEG, which replaces the first reader only when it is shorter and agrees on
 * channels and sample rate.
 */
#include "tarnel/media/formats/QNCheckedFlacAudioFormat.h"

#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"

#include <memory>

#if JUCE_USE_FLAC

namespace qn {

juce::AudioFormatReader* CheckedFlacAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails)
{
    const auto* file = dynamic_cast<juce::FileInputStream*>(sourceStream);
    // Taken before the base call, which may delete the stream when it cannot open it.
    const juce::File path = file ? file->getFile() : juce::File();
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::FlacAudioFormat::createReaderFor(sourceStream, deleteStreamIfOpeningFails));
    // Only a file can be checked: FFmpeg reads it by its path.
    if (!reader || path == juce::File())
        return reader.release();
    auto decoded = std::make_unique<AudioFormatReaderFFMPEG>(new juce::FileInputStream(path), getFormatName());
    // With 480000 samples claimed and 441000 decoded, the second reader is returned; at equal
    // lengths JUCE's stays.
    if (!decoded->isOpened() || decoded->lengthInSamples >= reader->lengthInSamples ||
        decoded->numChannels != reader->numChannels || decoded->sampleRate != reader->sampleRate)
        return reader.release();
    return decoded.release();
}

} // namespace qn

#endif
