#pragma once

// Small system functions that belong with the audio formats: the machine's model, the default
// handler of a URL scheme, a request for the user's attention, a stream over a text and a reader
// for a URL.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace qn {

class AVAssetAudioReader;

// The product name the firmware reports, trimmed; empty when there is none (as on many virtual
// machines). The path is there for tests.
std::string getHardwareModel(const std::string& path = "/sys/class/dmi/id/product_name");

// The application's desktop entry, which handles its URL schemes.
extern const char* const kDesktopEntry;

// A letter, then letters, digits, "+", "-" and ".".
bool isValidURLScheme(const std::string& scheme);

// Makes the application's desktop entry the default handler of the scheme through xdg-mime (found
// on PATH, started without a shell); true only when it exits with status 0.
bool setAsDefaultHandlerForURLScheme(const std::string& scheme);

// Sets the urgency hint of the main window's peer; nothing without a display or a window.
void requestUserAttention();

// A stream over the text's UTF-8 bytes including the terminating zero, not copied: the text must
// outlive the stream.
std::unique_ptr<juce::MemoryInputStream> createTextInputStream(const juce::String& text);

// A reader for a URL given as text; null when it did not open.
std::unique_ptr<AVAssetAudioReader> createAVAssetReaderForURL(const juce::String& url);

} // namespace qn
