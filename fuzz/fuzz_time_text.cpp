// Typed time text: the parser and every normaliser at the rates the widgets use. Any text gives
// a time or -1; a rejected text is -1 exactly, and a normaliser is invalid only with its text empty.
#include "qn/app/QNWellFormedText.h"
#include "qn/widgets/QNTimeText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Typed text reaches the parsers as a juce::String, which holds well-formed UTF-8 only.
    if (size > 4096)
        return 0;
    const std::optional<juce::String> typed = qn::wellFormedTextFromUtf8({ reinterpret_cast<const char*>(data), size });
    if (!typed)
        return 0;
    const juce::String& text = *typed;
    const zk::FrameRate rates[] = { zk::FrameRate::forMilliseconds(), qn::getInvalidFrameRate(), zk::FrameRate(25, 1),
                                    zk::FrameRate(30000, 1001), zk::FrameRate(60, 1), zk::FrameRate(1, 1000) };
    for (const auto& rate : rates)
    {
        const auto [ok, ms] = qn::parseTimeText(rate, text);
        if (!ok && ms != -1.0)
            std::abort();
        if (ok && std::isnan(ms))
            std::abort();
        qn::formatTimeText(rate, true, ms);
        const auto normalised = qn::normaliseTimeTextForRate(text, rate);
        if (!normalised.valid && normalised.text.isNotEmpty())
            std::abort();
        qn::parseTimeTextByRate(rate, text);
        qn::normaliseFrameTimeText(text, rate);
    }
    qn::normaliseDropFrameTimeText(text);
    qn::normaliseMillisecondsText(text);
    qn::normaliseTimeText(text, true, 25.0, 1000.0);
    qn::normaliseTimeTextFractional(text, false, 0.0, 1.0);
    return 0;
}
