#pragma once

// Byte-string helpers shared across the library. Character classes and case changes are those
// of the C locale: only ASCII letters, digits and white space are recognised.

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace zk {

// printf-style formatting; the text is cut at 4095 characters.
std::string formattedString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Assigns the formatted text (cut at 4095 characters). A format longer than 4096 characters
// leaves the target unchanged.
void stdPrintf(std::string& target, const char* format, ...) __attribute__((format(printf, 2, 3)));

std::string intToString(int value);
std::string longToString(int64_t value);

// Fixed notation with exactly `decimals` decimals, rounded as printf does.
std::string floatToString(float value, int decimals);
std::string doubleToString(double value, int decimals);

template <typename T>
std::string to_string_precision(const T value, const int decimals)
{
    return doubleToString(static_cast<double>(value), decimals);
}

// Stream insertion with boolalpha and the default precision of 6.
template <typename T>
std::string toString(const T& value)
{
    std::ostringstream os;
    os << std::boolalpha << value;
    return os.str();
}

// Text to numbers never fails: text that is not a number gives 0. Out-of-range values
// saturate (int) or become infinite (float) instead of being undefined.
float stringToFloat(const char* text);
int stringToInt(const char* text);
unsigned long stringToUnsignedInt(const char* text);

// Append the values of a list separated by `delimiter` and/or spaces; return the vector's size.
uint64_t parseFloatArray(std::vector<float>& values, const char* text, char delimiter);
uint64_t parseIntArray(std::vector<int>& values, const char* text, char delimiter);

void toUpper(std::string& text);
void toLower(std::string& text);
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

bool stringBeginsWith(const std::string& text, const std::string& prefix, bool caseSensitive);
bool stringContains(const std::string& text, const std::string& searched, bool caseSensitive);

// Replaces left to right; text created by a replacement is not searched again.
void stringReplace(std::string& text, const std::string& search, const std::string& replacement);
std::string stringReplaced(const std::string& text, const std::string& search, const std::string& replacement);

void stringStripCharacters(std::string& text, const std::string& characters);
// Removes \ , / : ? < > | and the full stop.
void stringStripInvalidFilePathCharacters(std::string& text);

std::string makePathNice(const std::string& path);
std::string getFilenameFromPath(const std::string& path);
std::string getFilenameWithoutExt(const std::string& path);
std::string getFileExt(const std::string& path);

// Reads the line that starts at `offset` into `out` (without its line feed) and returns the
// offset of the next line, or -1 when `offset` is at or past the end.
int readLine(std::string& out, const std::string& text, int offset);

int getTrailingIntValue(const std::string& text);
std::string removeTrailingIntValue(const std::string& text);

// "Layer 4" from "Layer 1" and "layer 3" for the base "Layer".
std::string getNewNameIncremental(const std::vector<std::string>& names, const std::string& base);
// "Clip 3" from "Clip" when "Clip 2" is taken; a free name comes back unchanged.
std::string getCopyNameIncremental(const std::vector<std::string>& names, const std::string& name);

} // namespace zk
