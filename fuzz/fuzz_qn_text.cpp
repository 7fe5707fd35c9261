// The UI library's parsers of typed and received text: runtime identifiers read from a stream,
// values and expressions typed by the user, both path conversions, and command-line file lists.
// Checks what must hold for any text: identifiers read back as they are written, the int form of
// an expression agrees with the double form, converted paths are made of "/" and segments.
#include "qn/app/QNExpression.h"
#include "qn/app/QNFileUtils.h"
#include "qn/app/QNPathParser.h"
#include "qn/app/QNRTID.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream in(bytes);
    qn::RTID id;
    while (in >> id)
    {
        std::ostringstream out;
        out << id;
        std::istringstream back(out.str());
        qn::RTID again(1);
        back >> again;
        if (again != id)
            std::abort();
    }

    static qn::PathParser parser;
    const std::string typed = parser.toTypedPath(bytes, 4);
    const std::string internal = parser.toInternalPath(bytes, 4);
    if ((bytes.find('/') == std::string::npos) != typed.empty() || (!typed.empty() && typed[0] != '/'))
        std::abort();
    if (typed.size() > bytes.size() || internal.size() > bytes.size())
        std::abort();
    for (const std::string& part : qn::PathParser::splitPath(bytes))
        if (part.empty() || part.find('/') != std::string::npos)
            std::abort();

    // Bytes that JUCE's own check accepts, as its strings from outside hold: overlong forms among
    // them.
    if (!juce::CharPointer_UTF8::isValidString(bytes.c_str(), int(size)) || bytes.find('\0') != std::string::npos)
        return 0;
    const juce::String text = juce::String::fromUTF8(bytes.c_str(), int(size));

    double value = 0;
    const bool evaluated = qn::evaluateExpression(text, value);
    int rounded = 0;
    if (qn::evaluateExpression(text, rounded) &&
        (!evaluated || !std::isfinite(value) || std::fabs(double(rounded) - value) > 0.5))
        std::abort();
    // Split on the bytes: JUCE's own string operations overrun on the texts the functions refuse.
    const size_t split = bytes.find('|');
    if (split != std::string::npos)
        qn::parseValueText(juce::String::fromUTF8(bytes.c_str(), int(split)),
                           juce::String::fromUTF8(bytes.c_str() + split + 1, int(size - split - 1)), value);
    else
        qn::parseValueText(text, "%", value);

    for (const juce::File& file : qn::getFilesFromCommandLine(text))
        if (!file.existsAsFile())
            std::abort();
    return 0;
}
