#include "tarnel/shell/TNCommandLine.h"

namespace tarnel {

ConvertTestOptions readConvertTestOptions(const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens(commandLine, " ", "\"");
    ConvertTestOptions options;
    // Past the last token a value reads as empty, as StringArray's own out-of-range answer.
    auto token = [&](int i) { return i < tokens.size() ? tokens[i] : juce::String(); };
    for (int i = 0; i < tokens.size(); ++i)
    {
        if (token(i) == "--path")
            options.path = token(++i);
        if (token(i) == "--preset")
            options.presetName = token(++i).removeCharacters("\"");
        if (token(i) == "--width")
            options.width = token(++i).getIntValue();
        if (token(i) == "--height")
            options.height = token(++i).getIntValue();
    }
    return options;
}

} // namespace tarnel
