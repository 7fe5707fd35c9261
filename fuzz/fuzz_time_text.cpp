// Typed time text: the parser and every normaliser at the rates the widgets use. Any text gives
// a time or -1; a rejected text is -1 exactly, and a normaliser is invalid only with its text empty.
#include "widgets/QNTimeText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Well-formed UTF-8 only: JUCE's own check lets overlong forms such as C0 B5 through, which no
// typed text holds and which JUCE's strings then measure and copy at different lengths.
bool isWellFormedUtf8(const uint8_t* s, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const uint8_t b = s[i];
        size_t extra = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if (b >= 0xE0 && b <= 0xEF)
        {
            extra = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            extra = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        if (n - i <= extra)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Typed text reaches the parsers as a juce::String, which holds well-formed UTF-8 only.
    if (size > 4096 || !isWellFormedUtf8(data, size))
        return 0;
    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));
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
