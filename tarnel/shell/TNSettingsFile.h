#pragma once

#include <juce_core/juce_core.h>

namespace tarnel {

class Application;

// config.xml in the preferences folder: read at start-up, written at shutdown. The
// application's start-up and shutdown call these.
class SettingsFile
{
public:
    // A missing file, or one from before version 2 or without a version, copies the factory
    // presets; an unreadable one is left alone and loads nothing.
    void loadSettings(Application& application);
    // Writes the document; an unreadable file found by loadSettings is first kept beside it as
    // "config.xml.unreadable" (numbered when that exists) so hand-made settings are not lost.
    // False when nothing was written.
    bool saveSettings(Application& application);

    // The factory presets into the user's presets folder, never replacing a file there.
    static void copyOldPresets();
    static void copyPresets(const juce::File& source, const juce::File& target);

    static juce::File getSettingsFile();

private:
    bool keepUnreadableFile(const juce::File& file);

    bool unreadable = false;
};

} // namespace tarnel
