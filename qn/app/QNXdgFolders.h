#pragma once

#include <juce_core/juce_core.h>

namespace qn {

// The user's base folders of the XDG rules, read from the environment on every call: the
// variable's folder when it is well-formed UTF-8 and an absolute path, else the default below
// the home folder. A relative or malformed value is invalid and ignored, as the rules say.
// Every folder the application keeps per user comes from here, so its parts never disagree.

// $XDG_DATA_HOME, else ~/.local/share.
juce::File xdgDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
juce::File xdgConfigHome();

// The rule itself: `value` (the variable's bytes, or null when unset) when valid, else the
// home folder's child `fallback`.
juce::File xdgBaseFolder(const char* value, const char* fallback);

} // namespace qn
