/*
 * Collects descriptions of the font files in scanned folders and makes sized fonts from them on
 * request. A scan opens each candidate briefly to read its names; getFont later reopens the chosen
 * file at the wanted size and keeps the result in a map. Lookups go through find, which relies on
 * its caller holding the mutex. The default family and style are consulted only when a request
 * matches no description.
 */
#include "gfx/fonts/ZKFontManager.h"

#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/fonts/ZKFreetype.h"

#include <stdexcept>

namespace zk {

FontManager::FontManager(AtlasManager* atlases) : atlasManager(atlases) {}

FontManager::~FontManager() = default;

bool FontManager::enumerateFonts(const File& folder)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (!Freetype::get().valid())
        return false;
    // A missing folder counts as success; only an unusable FreeType makes the scan fail.
    if (!folder.existsAsDirectory())
        return true;
    std::vector<File> files;
    folder.scanForChildFiles(files, false, false);
    for (const File& file : files)
    {
        const std::string name = file.getFileName();
        const bool fontName = name.find("ttf") != std::string::npos || name.find("ttc") != std::string::npos ||
                              name.find("otf") != std::string::npos || name.find("otc") != std::string::npos;
        if (!fontName || !file.existsAsFile())
            continue;
        // Opened without a size, just to validate the file and read its names; the face closes at
        // the end of this iteration.
        Font2 font(file.getFullPath(), Font2::SDF);
        if (!font.valid())
            continue;
        std::string family = font.getFamily();
        // One leading dot is removed, so a family named ".Sans" is registered and found as "Sans".
        if (!family.empty() && family.front() == '.')
            family.erase(0, 1);
        families[family].insert(font.getStyle());
        descriptions.push_back({ family, font.getStyle(), file.getFullPath(), 0 });
    }
    return true;
}

// Takes no lock itself, since std::mutex is not recursive and the public callers already hold it.
// When several files share a family and style, the one scanned first wins.
FontManager::FontDescription* FontManager::find(const std::string& family, const std::string& style)
{
    for (FontDescription& d : descriptions)
        if (d.family == family && d.style == style)
            return &d;
    // The second attempt ignores the style passed in: "Sans Bold" with "Regular" looks for family
    // "Sans", style "Bold".
    const size_t space = family.rfind(' ');
    if (space == std::string::npos)
        return nullptr;
    const std::string shortFamily = family.substr(0, space);
    const std::string familyStyle = family.substr(space + 1);
    for (FontDescription& d : descriptions)
        if (d.family == shortFamily && d.style == familyStyle)
            return &d;
    return nullptr;
}

// The result points into the descriptions vector, so a later scan that adds entries can invalidate
// it.
const FontManager::FontDescription* FontManager::findDescription(const std::string& family, const std::string& style)
{
    std::lock_guard<std::mutex> guard(mutex);
    return find(family, style);
}

Font2* FontManager::getFont(const std::string& family, const std::string& requestedStyle, unsigned size,
                            Font2::Type type)
{
    std::lock_guard<std::mutex> guard(mutex);
    const std::string style = requestedStyle.empty() ? "Regular" : requestedStyle;
    // Built from the requested names, not the matched description, so a font found through the
    // default is cached under the name asked for.
    const std::string key = family + style + std::to_string(size) + (type == Font2::SDF ? "sdf" : "bmp");
    auto cached = fonts.find(key);
    if (cached != fonts.end())
        return cached->second.get();

    FontDescription* description = find(family, style);
    if (!description)
        description = find(defaultFamily, defaultStyle);
    if (!description)
        return nullptr;
    description->size = size;
    AtlasManager* atlases = atlasManager;
    // Looked up at each creation, so a root that appears after this manager is still used.
    if (!atlases)
        if (Zenkit* root = Zenkit::getInstanceWithoutCreating())
            atlases = root->getAtlasManager();
    try
    {
        // Sizing throws before the map is touched, so a failed request leaves no entry behind.
        auto font = std::make_unique<Font2>(description->path, size, type, atlases);
        Font2* result = font.get();
        fonts.emplace(key, std::move(font));
        return result;
    }
    catch (const std::exception& e)
    {
        // Text is drawn on the render thread: a font that cannot be sized is no font, not an exception there.
        logPrint(WARNING, "FontManager: %s at size %u of %s: %s.", family.c_str(), size, description->path.c_str(),
                 e.what());
        return nullptr;
    }
}

void FontManager::setDefaultFont(const std::string& family, const std::string& style)
{
    // Affects later lookups only; fonts already cached under a requested name stay as they are.
    std::lock_guard<std::mutex> guard(mutex);
    defaultFamily = family;
    defaultStyle = style;
}

std::string FontManager::getDefaultFamily()
{
    std::lock_guard<std::mutex> guard(mutex);
    return defaultFamily;
}

std::map<std::string, std::set<std::string>> FontManager::getFamilies()
{
    // Returns a copy, which the caller can read after the lock is gone.
    std::lock_guard<std::mutex> guard(mutex);
    return families;
}

std::vector<FontManager::FontDescription> FontManager::getDescriptions()
{
    std::lock_guard<std::mutex> guard(mutex);
    return descriptions;
}

// Counts the fonts made so far, not the descriptions found.
size_t FontManager::getNumFonts()
{
    std::lock_guard<std::mutex> guard(mutex);
    return fonts.size();
}

} // namespace zk
