/*
 * Turns a shop download link and the web service's JSON answers into a FootageData record, decodes
 * and crops footage pictures, and builds their address. parseDownloadLink comes first: it resets
 * the record and sets the option id that readFootageAnswer then takes as its upper limit. Both
 * answer readers go through parseArray, which checks nesting and UTF-8 before JUCE parses the
 * text. Endpoints and transfer settings are process-wide values behind one mutex and are handed
 * out as copies. No request is sent from here; callers pass in the bodies and bytes.
 */
#include "tarnel/browser/TNFootageWebApi.h"

#include "qn/app/QNWellFormedText.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnel {

namespace {

// One mutex covers both settings objects. endpointSettings and transferSettings return bare
// references, so their callers must hold it while they read or write.
std::mutex& settingsLock()
{
    static std::mutex lock;
    return lock;
}

FootageEndpoints& endpointSettings()
{
    static FootageEndpoints endpoints;
    return endpoints;
}

FootageTransferSettings& transferSettings()
{
    static FootageTransferSettings settings;
    return settings;
}

// Skips white space, takes an optional minus and the digits up to the first other character;
// 0 without digits. Saturates instead of overflowing.
int leadingInteger(const std::string& token)
{
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < token.size() && token[i] == '-')
    {
        negative = true;
        ++i;
    }
    // Capping at INT32_MAX + 1 after each digit keeps value * 10 well inside int64_t. The one
    // extra unit lets "-2147483648" come out exactly; without a minus, the last line brings it
    // down to INT32_MAX.
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (token[i] - '0'), int64_t(INT32_MAX) + 1);
    if (negative)
        return static_cast<int>(std::max<int64_t>(-value, INT32_MIN));
    return static_cast<int>(std::min<int64_t>(value, INT32_MAX));
}

// The ranges are spelt out, so the locale plays no part and the bytes of multi-byte characters are
// refused. An empty session passes, as it holds no character to refuse.
bool isSafeSession(const std::string& session)
{
    return std::all_of(session.begin(), session.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' || c == '-';
    });
}

juce::String textOf(const juce::var& element, const char* key)
{
    const juce::var value = element.getProperty(juce::Identifier(key), juce::var());
    // A missing key gives the void default. An undefined value would otherwise turn into the word
    // "undefined".
    if (value.isVoid() || value.isUndefined())
        return {};
    return value.toString();
}

// Ids may arrive as JSON numbers or as text: 12, 12.7 and "12" all give 12. Null, objects and
// arrays give 0.
int intOf(const juce::var& element, const char* key)
{
    const juce::var value = element.getProperty(juce::Identifier(key), juce::var());
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const double d = static_cast<double>(value);
        // NaN is the one value unequal to itself. It must go before the clamp, which would let it
        // through to a conversion that is undefined for it.
        if (!(d == d))
            return 0;
        return static_cast<int>(std::clamp(d, double(INT32_MIN), double(INT32_MAX)));
    }
    if (value.isString())
        return leadingInteger(value.toString().toStdString());
    return 0;
}

int findFileOption(const FootageData& record, int id)
{
    for (int i = 0; i < record.fileOptions.size(); ++i)
        if (record.fileOptions.getReference(i).id == id)
            return i;
    return -1;
}

int findEncoding(const FootageData::FileOption& option, const juce::String& name)
{
    for (int i = 0; i < option.encodings.size(); ++i)
        if (option.encodings.getReference(i).name == name)
            return i;
    return -1;
}

// Files that share an encoding name are gathered under it in answer order: "mov" with id 7 and
// then "mov" with id 9 make one encoding holding 7, 9.
void addEncoding(FootageData::FileOption& option, const juce::var& element)
{
    const juce::String name = textOf(element, "encoding");
    const int fileId = intOf(element, "ffi_id");
    const int found = findEncoding(option, name);
    if (found < 0)
    {
        FootageData::Encoding encoding;
        encoding.name = name;
        encoding.fileIds.add(fileId);
        option.encodings.add(encoding);
        return;
    }
    option.encodings.getReference(found).fileIds.add(fileId);
}

void addFileOption(FootageData& record, const juce::var& element)
{
    const int id = intOf(element, "ffo_id");
    // The option id from the link is the ceiling: with fileOptionId 3, elements of options 1 to 3
    // are taken and those of option 4 are dropped.
    if (id > record.fileOptionId)
        return;
    const int found = findFileOption(record, id);
    if (found < 0)
    {
        // The label comes from the first element seen with this id; later ones add only their
        // encoding and file.
        FootageData::FileOption option;
        option.id = id;
        option.formatShort = textOf(element, "format_short");
        addEncoding(option, element);
        record.fileOptions.add(option);
        return;
    }
    addEncoding(record.fileOptions.getReference(found), element);
}

void sortFileOptions(FootageData& record)
{
    // Highest id first. addFileOption and addEncoding have merged equal ids and names, so the
    // unstable std::sort still gives one fixed order. Indexes taken before this point no longer
    // hold.
    std::sort(record.fileOptions.begin(), record.fileOptions.end(),
              [](const FootageData::FileOption& a, const FootageData::FileOption& b) { return a.id > b.id; });
    for (auto& option : record.fileOptions)
        std::sort(option.encodings.begin(), option.encodings.end(),
                  [](const FootageData::Encoding& a, const FootageData::Encoding& b) {
                      return a.name.compare(b.name) < 0;
                  });
}

// The answer as an array, or a void var: too deep, no JSON, or no array.
juce::var parseArray(const std::string& body)
{
    // Checked on the raw bytes, before the parser runs: it recurses into nested brackets, so deep
    // nesting would use up the stack.
    if (!isJsonDepthWithin(body, maxAnswerDepth))
        return {};
    // An answer that is not well-formed UTF-8 is no JSON either.
    const std::optional<juce::String> text = qn::wellFormedTextFromUtf8(body);
    juce::var parsed;
    if (!text || juce::JSON::parse(*text, parsed).failed())
        return {};
    return parsed.isArray() ? parsed : juce::var();
}

} // namespace

void setFootageEndpoints(const FootageEndpoints& endpoints)
{
    std::lock_guard<std::mutex> guard(settingsLock());
    endpointSettings() = endpoints;
}

FootageEndpoints getFootageEndpoints()
{
    // The returned copy is made while the guard is held, so a setter on another thread cannot
    // change the strings halfway through.
    std::lock_guard<std::mutex> guard(settingsLock());
    return endpointSettings();
}

void setFootageTransferSettings(const FootageTransferSettings& settings)
{
    std::lock_guard<std::mutex> guard(settingsLock());
    transferSettings() = settings;
}

FootageTransferSettings getFootageTransferSettings()
{
    std::lock_guard<std::mutex> guard(settingsLock());
    return transferSettings();
}

// "x:?f_id=12&ffo_id=3&php_sessid=ab" splits into x, an empty token, f_id, 12, ffo_id, 3,
// php_sessid, ab, which gives footage 12, option 3 and session "ab". Each key takes the token
// after it, and a repeated key overwrites the earlier value.
bool parseDownloadLink(const juce::String& link, FootageData& record)
{
    record = FootageData();
    // The separators are ASCII: the link is split as bytes, whatever else its text holds.
    const std::string text = link.toStdString();
    std::vector<std::string> tokens(1);
    for (const char c : text)
    {
        if (c == ':' || c == '?' || c == '&' || c == '=' || c == '"')
            tokens.emplace_back();
        else
            tokens.back() += c;
    }
    // Past the end this gives an empty text, so a key that ends the link reads as 0 or as an empty
    // session.
    const auto at = [&](size_t i) { return i < tokens.size() ? tokens[i] : std::string(); };
    std::string session;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (at(i) == "f_id")
            record.footageId = leadingInteger(at(++i));
        if (at(i) == "ffo_id")
            record.fileOptionId = leadingInteger(at(++i));
        if (at(i) == "php_sessid")
            session = at(++i);
    }
    // The record is filled in whatever the result, so a caller has to look at the return value
    // before using the session.
    record.sessionId = qn::textFromUtf8(session);
    return isSafeSession(session);
}

juce::Image decodeFootagePicture(const void* data, size_t size)
{
    int width = 0;
    int height = 0;
    // The declared size is checked before any decoder allocates pixels. At the limit, 4096 by 4096
    // at four bytes each is already 64 MiB.
    if (!qn::readPictureSize(data, size, width, height) || width <= 0 || height <= 0 || width > maxPictureSide ||
        height > maxPictureSide)
        return {};
    // The decoder the header names, and no other. The GIF loader holds its frame to the screen
    // size measured here (our patch of it).
    const auto* b = static_cast<const uint8_t*>(data);
    // The stream reads the caller's bytes in place (false means no copy), so they must stay valid
    // until this returns.
    juce::MemoryInputStream in(data, size, false);
    juce::Image image;
    if (b[0] == 0x89)
        image = juce::PNGImageFormat().decodeImage(in);
    else if (b[0] == 0xff)
        image = juce::JPEGImageFormat().decodeImage(in);
    else if (b[0] == 'G')
        image = juce::GIFImageFormat().decodeImage(in);
    // The decoder reads the header again: what it made must be what was checked.
    if (!image.isValid() || image.getWidth() > maxPictureSide || image.getHeight() > maxPictureSide)
        return {};
    return image;
}

juce::Image centreCrop(const juce::Image& image, int width, int height)
{
    if (!image.isValid())
        return {};
    // A 400x300 image cropped to 200x100 starts at 100, 100. When the image is narrower than the
    // crop, left turns negative and the intersection trims it: 100x100 cropped to 200x50 gives
    // left -50, top 25 and a result of 100x50.
    const juce::Rectangle<int> area((image.getWidth() - width) / 2, (image.getHeight() - height) / 2, width, height);
    const auto clipped = area.getIntersection(image.getBounds());
    if (clipped.isEmpty())
        return {};
    return image.getClippedImage(clipped);
}

bool isJsonDepthWithin(const std::string& text, int limit)
{
    // Sees strings as JUCE's parser does: opened by either quote, closed by the same one, a
    // backslash taking the next character with it. Where this reading and the parser's part, the
    // parser has met a syntax error and nests no further.
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quote)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        // With limit 2, "[{}]" passes and "[[[" fails at its third bracket. Stray closing brackets
        // stop at depth 0; below it, a run of them would buy extra levels for what follows.
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            depth = std::max(0, depth - 1);
    }
    return true;
}

bool readFootageAnswer(const std::string& body, FootageData& record, int* elementCount)
{
    const juce::var answer = parseArray(body);
    // This points into answer, which therefore has to live until the loop is done. An empty array
    // is a valid answer: the count is 0 and the record's texts stay as they were.
    const auto* elements = answer.getArray();
    if (!elements)
        return false;
    if (elementCount)
        *elementCount = elements->size();
    for (int i = 0; i < elements->size(); ++i)
    {
        const juce::var& element = elements->getReference(i);
        if (i == 0)
        {
            record.supplier = textOf(element, "supplier");
            record.supplierName = textOf(element, "supplier_name");
            record.name = textOf(element, "name");
            record.description = textOf(element, "description");
            record.vimeo = textOf(element, "vimeo");
        }
        addFileOption(record, element);
    }
    sortFileOptions(record);
    return true;
}

bool readFileNamesAnswer(const std::string& body, juce::StringArray& names)
{
    // Cleared before parsing, so a failed answer leaves no names from an earlier one.
    names.clear();
    const juce::var answer = parseArray(body);
    const auto* elements = answer.getArray();
    if (!elements)
        return false;
    // An element without a name adds an empty string, which keeps positions in step with the
    // answer.
    for (const auto& element : *elements)
        names.add(textOf(element, "name"));
    return true;
}

bool isSafePathSegment(const juce::String& text)
{
    // A server splits the path after decoding it, so "..%2F" climbs like "../": every piece
    // between separators is checked, as sent and decoded once more.
    for (const juce::String& form : { text, juce::URL::removeEscapeChars(text) })
    {
        juce::StringArray pieces;
        pieces.addTokens(form, "/\\", "");
        // An empty text gives no pieces and is refused here. "a/b" gives two acceptable pieces and
        // passes.
        if (pieces.isEmpty())
            return false;
        for (const juce::String& piece : pieces)
            if (piece.isEmpty() || piece == "." || piece == "..")
                return false;
    }
    return true;
}

std::string getThumbnailUrl(const FootageData& record)
{
    if (!isSafePathSegment(record.supplier) || !isSafePathSegment(record.name))
        return {};
    // Escaping as a parameter turns "/" into %2F, so a text with a slash stays one segment.
    // Supplier "ab" and name "Fire 1" give "ab/Fire%201/368/Fire%201.jpg" after the base.
    const auto segment = [](const juce::String& text) { return juce::URL::addEscapeChars(text, true, false); };
    const juce::String name = segment(record.name);
    return getFootageEndpoints().imageBase + (segment(record.supplier) + "/" + name + "/368/" + name + ".jpg").toStdString();
}

} // namespace tarnel
