#pragma once

// JUCE's WAV reader, given the sizes the file holds where its header's disagree. A WAV written
// to a pipe says 0 or 0xFFFFFFFF for the RIFF and data sizes, and a file cut short says more than
// it holds: JUCE would take such a header at its word (a 5 s file as hours long, or silence past
// the real end). The data then runs to the end of the file, in whole frames, as FFmpeg reads it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>

namespace qn {

class CheckedWavAudioFormat : public juce::WavAudioFormat
{
public:
    // The header's sizes as the file's length has them.
    struct Sizes
    {
        int64_t riffSizeAt = -1; // where the RIFF size field is
        uint32_t riffSize = 0;   // what it should say
        int64_t dataSizeAt = -1; // where the data chunk's size field is
        uint32_t dataSize = 0;   // what it should say
    };

    // The sizes to put in place of the header's, or nothing when the header agrees with the file
    // (or is no RIFF WAV header this can read). The stream is put back where it was.
    static std::optional<Sizes> correctedSizes(juce::InputStream& in);

    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    using juce::WavAudioFormat::createReaderFor;
};

} // namespace qn
