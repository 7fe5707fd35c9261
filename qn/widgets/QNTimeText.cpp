#include "widgets/QNTimeText.h"

#include "animation/time/ZKFrameTime.h"
#include "coreext/ZKTimeHMS.h"

#include <cmath>

namespace qn {

TimeTextResult parseTimeText(const zk::FrameRate& frameRate, const juce::String& typed)
{
    TimeTextResult result;
    if (frameRate.isInvalid())
        return result;
    auto text = typed.trim();
    const bool negative = text.startsWithChar('-');
    if (negative)
        text = text.substring(1);
    juce::StringArray fields;
    fields.addTokens(text, ":", {});
    const bool milliseconds = frameRate.isMilliseconds();
    if (fields.isEmpty() || fields.size() > (milliseconds ? 3 : 4))
        return result;
    double total = 0.0;
    for (int i = 0; i < fields.size(); ++i)
    {
        const auto& f = fields[i];
        const bool last = i == fields.size() - 1;
        const bool fraction = milliseconds && last;
        if (f.isEmpty() || !f.containsOnly(fraction ? "0123456789." : "0123456789")
            || f.indexOfChar('.') != f.lastIndexOfChar('.'))
            return result;
        const double value = f.getDoubleValue();
        if (!std::isfinite(value))
            return result;
        total = total * (milliseconds || !last ? 60.0 : 1.0) + value;
    }
    if (milliseconds)
        result.milliseconds = total * 1000.0;
    else
    {
        // Whole seconds before the frame field, frames after.
        const double frames = fields[fields.size() - 1].getDoubleValue();
        const double seconds = fields.size() > 1 ? total - frames : 0.0;
        result.milliseconds = seconds * 1000.0 + frames * frameRate.getFrameMilliseconds();
    }
    if (negative)
        result.milliseconds = -result.milliseconds;
    result.success = true;
    return result;
}

juce::String formatTimeText(double milliseconds, const zk::FrameRate& frameRate, bool leaveOutZeroHours)
{
    if (frameRate.isMilliseconds())
        return juce::String(zk::TimeHMS(milliseconds).toString(3, leaveOutZeroHours, false));
    if (frameRate.isInvalid())
        return juce::String::formatted("%.02f", milliseconds);
    return juce::String(zk::FrameTime(milliseconds, frameRate).asString(leaveOutZeroHours));
}

} // namespace qn
