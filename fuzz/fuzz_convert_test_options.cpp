// The test conversion's token walk over arbitrary text: it ends, and what it reads holds what the
// grammar allows (a preset name without quotes, sizes read from the value tokens only).
#include "tarnel/shell/TNCommandLine.h"

#include "qn/app/QNWellFormedText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The command line comes as a JUCE string, made from outside bytes only mended.
    const juce::String text = qn::textFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const tarnel::ConvertTestOptions options = tarnel::readConvertTestOptions(text);
    if (options.presetName && options.presetName->containsChar('"'))
        std::abort();
    if (options.path.length() > text.length() || (options.presetName && options.presetName->length() > text.length()))
        std::abort();
    // A size comes from a token after its option word: no such word, no size.
    if ((options.width != 0 && !text.contains("--width")) || (options.height != 0 && !text.contains("--height")))
        std::abort();
    if (options.path.isNotEmpty() && !text.contains("--path"))
        std::abort();
    return 0;
}
