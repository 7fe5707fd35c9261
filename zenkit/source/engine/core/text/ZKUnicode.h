#pragma once

// UTF-8 / UTF-16 conversion, code-point walking and splitting of texts into tokens and nodes.
// Wide strings hold UTF-16 code units, one per element.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zk {

// Strict conversions: malformed UTF-8 (bad or missing continuation bytes, overlong forms,
// encoded surrogates, code points above U+10FFFF, a sequence cut short) or a lone or reversed
// surrogate makes the whole conversion fail, giving an empty string. A byte order mark is
// converted like any other character. utf16ToUtf8 also takes an element that already holds a
// whole code point (up to U+10FFFF, no surrogate), as wide literals do on this platform.
std::wstring utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::wstring& text);

// The same strict rules on `size` bytes, NULs included: whether JUCE and the text walkers can take
// them as they are. toWellFormedUtf8 gives a copy in which each malformed sequence (as far as it
// could still have become well-formed, at least one byte) is one U+FFFD; well-formed bytes come
// back unchanged.
bool isWellFormedUtf8(const char* data, size_t size);
std::string toWellFormedUtf8(const char* data, size_t size);

// Lenient walk up to the first NUL: continuation bytes are taken as announced, overlong forms
// and surrogates pass through. A byte that cannot start a sequence (a stray continuation byte,
// 0xF8 to 0xFF) and a value above U+10FFFF give U+FFFD; a sequence cut short by the end of the
// text gives one U+FFFD and ends the walk. Nothing past the end is ever read.
void forEachCodepoint(const std::string& text, const std::function<void(uint32_t)>& fn);
uint64_t getNumCodepoints(const std::string& text);

// Replaces `from` by `to` and searches again from the start of each replacement, so replacing
// "//" by "/" turns "a////b" into "a/b". An empty or unchanged search text leaves the string
// alone; a replacement that contains the search text is not searched again (it would match
// itself forever).
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// "/root/group/param" gives "/root", "/group", "/param"; text before the first separator is
// dropped, and the character right after a separator always belongs to its node.
std::vector<std::string> asNodes(const std::string& path, char separator);

// Tokens between runs of any of the delimiter characters; no empty tokens.
std::vector<std::string> Tokenize(const std::string& text, const std::string& delimiters);

// A copy without leading and trailing white space (C-locale isspace).
std::string Trimmed(const std::string& text);

} // namespace zk
