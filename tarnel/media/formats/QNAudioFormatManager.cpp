#include "tarnel/media/formats/QNAudioFormatManager.h"

#include "tarnel/media/formats/QNAVAssetAudioFormat.h"
#include "tarnel/media/formats/QNAudioFormatFFMPEG.h"

namespace qn {

AudioFormatManager::AudioFormatManager()
{
    registerBasicFormats();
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
