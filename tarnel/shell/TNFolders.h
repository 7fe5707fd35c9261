#pragma once

#include <juce_core/juce_core.h>

namespace tarnel {

// The folders the application reads and writes. Each call builds the path again and creates the
// folder when missing (except the executable's folders); creation failures are silent: the
// callers fail later where they read or write.
//
// On Linux "~/Documents" is JUCE's user documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs),
// "~/Library/Application Support" is $XDG_DATA_HOME (else ~/.local/share), and the common
// "/Library/Application Support" is a data root given by a setting. The common data folder is
// only named, never made: nothing is written there.
juce::String getExecutableFolder();
juce::String getDefaultDataFolder();
juce::String getUserDocumentsFolder();
juce::String getPreferencesFolder();
juce::String getPresetsFolder();
juce::String getCommonDataFolder();
juce::String getUserDataFolder();
juce::String getStripPreviewFolder();
juce::String getFullPreviewFolder();
juce::String getAtlasFolder();

// True when anything exists at the path, else whether making the folder (and its parents) worked.
bool createFolderIfMissing(const juce::File& folder);

// "Executable Path: ", "User Documents Path: ", "Default Data Path: ", "Common Data Path: ",
// "Preferences Path: "; written to the JUCE logger only when log is set. Returns the lines.
juce::StringArray printApplicationPaths(bool log);

// The common data root, /usr/local/share unless set (an empty file gives the default back).
void setCommonDataRoot(const juce::File& root);
juce::File getCommonDataRoot();

// The folder taken as the executable's, for a program that is not the application itself (tests,
// tools); an empty file gives back the folder of the running binary.
void setExecutableFolderOverride(const juce::File& folder);

} // namespace tarnel
