#include "tarnel/media/formats/QNAudioFormatManager.h"

#include "tarnel/media/formats/QNAVAssetAudioFormat.h"
#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"
#include "tarnel/media/formats/QNCheckedFlacAudioFormat.h"
#include "tarnel/media/formats/QNCheckedWavAudioFormat.h"

namespace qn {

AudioFormatManager::AudioFormatManager()
{
    // JUCE's basic formats as it registers them here, WAV with the sizes the file holds and FLAC
    // through FFmpeg when its header overstates its length.
    registerFormat(new CheckedWavAudioFormat(), true);
    registerFormat(new juce::AiffAudioFormat(), false);
#if JUCE_USE_FLAC
    registerFormat(new CheckedFlacAudioFormat(), false);
#endif
#if JUCE_USE_OGGVORBIS
    registerFormat(new juce::OggVorbisAudioFormat(), false);
#endif
    registerFormat(new AudioFormatFFMPEG(), true);
    registerFormat(new AVAssetAudioFormat(), false);
}

AudioFormatManager::~AudioFormatManager() = default;

juce::AudioFormat* AudioFormatManager::findFormatForFileExtension(const juce::String& fileExtension) const
{
    for (auto* format : *this)
        if (format->getFileExtensions().contains(fileExtension, false))
            return format;
    return nullptr;
}

} // namespace qn
