#pragma once

// JUCE's FLAC reader, but for files whose STREAMINFO overstates the total sample count. JUCE takes
// that count as the length, so silence reads past the real end, and its seeks aim by it and land
// on the wrong samples. Such a file is read through FFmpeg instead: its length is where decoding
// ends and its seeks go by the frames' own sample numbers.

#include <juce_audio_formats/juce_audio_formats.h>

#if JUCE_USE_FLAC

namespace qn {

class CheckedFlacAudioFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    using juce::FlacAudioFormat::createReaderFor;
};

} // namespace qn

#endif
