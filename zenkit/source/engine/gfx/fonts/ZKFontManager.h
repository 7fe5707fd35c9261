#pragma once

// The process's registry of scalable fonts: scans font folders into descriptions (family, style,
// file) and hands out one cached zk::Font2 per family, style, size and type. The manager owns its
// fonts until it is destroyed (with the library root). All calls lock the manager's mutex.

#include "core/files/ZKFile.h"
#include "gfx/fonts/ZKFont2.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zk {

class AtlasManager;

class FontManager
{
public:
    struct FontDescription
    {
        std::string family;
        std::string style;
        std::string path;
        unsigned size = 0; // the size last asked for
    };

    // Fonts take their atlases from the given manager; null means the root's at the time a font
    // is made (none without a root).
    explicit FontManager(AtlasManager* atlases = nullptr);
    ~FontManager();

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Registers every font file of the folder (not its sub-folders) whose name contains "ttf",
    // "ttc", "otf" or "otc" (as written, lower case) and opens; false when FreeType is unusable.
    bool enumerateFonts(const File& folder);

    // The cached font, made on first request from the description of (family, style), or else
    // of the default font. An empty style means "Regular". Null when neither has a description
    // or FreeType cannot size the face (logged); such requests are tried again next time.
    Font2* getFont(const std::string& family, const std::string& style, unsigned size, Font2::Type type);

    // The first description of exactly (family, style); else, for a family with a space, the
    // part before the last space as family and the part after it as style. Null when none.
    const FontDescription* findDescription(const std::string& family, const std::string& style);

    void setDefaultFont(const std::string& family, const std::string& style);
    // The family setDefaultFont named last (empty before).
    std::string getDefaultFamily();

    std::map<std::string, std::set<std::string>> getFamilies();
    std::vector<FontDescription> getDescriptions();
    size_t getNumFonts();

private:
    FontDescription* find(const std::string& family, const std::string& style);

    std::map<std::string, std::set<std::string>> families;
    std::vector<FontDescription> descriptions;
    std::map<std::string, std::unique_ptr<Font2>> fonts;
    std::string defaultFamily;
    std::string defaultStyle;
    AtlasManager* atlasManager;
    std::mutex mutex;
};

} // namespace zk
