#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnel {

// The options of a test conversion's command line, as its token walk reads them: "--path",
// "--preset", "--width" and "--height" each take the next token (quotes kept, so a quoted path
// names no file); any other token is skipped. Each option test runs on the token the walk then
// points at, so a value that is itself an option word is taken as that option; a missing value
// reads as an empty token.
struct ConvertTestOptions
{
    juce::String path;
    // The last "--preset"'s value without its quotes; each one replaces the one before.
    std::optional<juce::String> presetName;
    int width = 0;
    int height = 0;
};

ConvertTestOptions readConvertTestOptions(const juce::String& commandLine);

} // namespace tarnel
