#pragma once

#include "qn/app/QNProcessLauncher.h"

#include <juce_core/juce_core.h>

namespace tarnel {

// The media browser. For now its file actions only: opening a file in one of the maker's
// performance applications and showing it in the file manager. Both start their program with
// an argument vector (never a shell: paths hold names a server chose) and report a failed
// launch to the caller, after logging it.
class MediaBrowser
{
public:
    // The folder searched for "Kestrova Morvik" and "Kestrova Selvane"; a setting, empty by
    // default, and with it empty nothing is opened.
    static void setApplicationsFolder(const juce::File& folder);
    static juce::File getApplicationsFolder();

    // The first executable file matching "Morvik.*" in "Kestrova Morvik", else "Selvane.*" in
    // "Kestrova Selvane"; a null file when there is none.
    static juce::File findPerformanceApp();

    // Starts the found application with the file's full path as its one argument. Nothing found:
    // nothing happens and the result says so.
    static qn::LaunchResult openInPerformanceApp(const juce::File& file);

    // Hands the file's folder to xdg-open.
    static qn::LaunchResult revealInFinder(const juce::File& file);
};

} // namespace tarnel
