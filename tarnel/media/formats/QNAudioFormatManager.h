#pragma once

// The application's audio formats: JUCE's basic ones (on Linux WAV, AIFF, FLAC and Ogg Vorbis;
// WAV given the sizes the file holds, FLAC with an overstated length read through FFmpeg), then
// the FFmpeg movie format as the default, then the any-media format. JUCE asks them in that
// order, each format that claims the file's extension until one reads it; the any-media format
// claims every file, so what the others refuse (Opus in .ogg, MP3 sound in .mov) is read by it
// last.

#include <juce_audio_formats/juce_audio_formats.h>

namespace qn {

class AudioFormatManager : public juce::AudioFormatManager
{
public:
    AudioFormatManager();
    virtual ~AudioFormatManager();

    // The first registered format whose extension list holds the text exactly (case matters),
    // null when none does.
    juce::AudioFormat* findFormatForFileExtension(const juce::String& fileExtension) const;
};

} // namespace qn
