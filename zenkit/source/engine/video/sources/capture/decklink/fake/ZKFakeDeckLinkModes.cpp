/*
 * Supplies the fixed table of display modes that the fake cards draw on, and a lookup by mode
 * code. A card with no mode list of its own offers the whole table, and a mode missing from it is
 * refused by the card's checks, so adding a row here widens what such cards accept. Both functions
 * work on one shared list that is not changed after it is built.
 */
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"

namespace zk::fake {

namespace {
constexpr DeckLinkFieldDominance upper = decklink::fieldUpperFirst;
constexpr DeckLinkFieldDominance lower = decklink::fieldLowerFirst;
constexpr DeckLinkFieldDominance prog = decklink::fieldProgressive;
constexpr DeckLinkFieldDominance psf = decklink::fieldProgressiveSegmented;
} // namespace

// Rows hold code, name, width, height, frame duration, time scale and field order. The frame rate
// is scale divided by duration: 30000 / 1001 gives 29.97. Interlaced rows count whole frames, not
// fields, so 1080i50 has 25000 / 1000 = 25. The list is built on the first call, which C++ makes
// thread-safe, and lives until the program ends, so pointers into it stay valid.
const std::vector<DeckLinkModeInfo>& deckLinkModes()
{
    // Rasters and rates of the broadcast standards: interlaced HD and PAL upper field first,
    // 525-line NTSC lower field first; 2K film scans as segmented frames.
    static const std::vector<DeckLinkModeInfo> modes = {
        { DeckLinkFourCC("Hi60"), "1080i60", 1920, 1080, 1000, 30000, upper },
        { DeckLinkFourCC("Hi50"), "1080i50", 1920, 1080, 1000, 25000, upper },
        { DeckLinkFourCC("Hi59"), "1080i59.94", 1920, 1080, 1001, 30000, upper },
        { DeckLinkFourCC("23ps"), "1080p23.98", 1920, 1080, 1001, 24000, prog },
        { DeckLinkFourCC("24ps"), "1080p24", 1920, 1080, 1000, 24000, prog },
        { DeckLinkFourCC("Hp25"), "1080p25", 1920, 1080, 1000, 25000, prog },
        { DeckLinkFourCC("Hp29"), "1080p29.97", 1920, 1080, 1001, 30000, prog },
        { DeckLinkFourCC("Hp30"), "1080p30", 1920, 1080, 1000, 30000, prog },
        { DeckLinkFourCC("Hp50"), "1080p50", 1920, 1080, 1000, 50000, prog },
        { DeckLinkFourCC("Hp59"), "1080p59.94", 1920, 1080, 1001, 60000, prog },
        { DeckLinkFourCC("Hp60"), "1080p60", 1920, 1080, 1000, 60000, prog },
        { DeckLinkFourCC("hp50"), "720p50", 1280, 720, 1000, 50000, prog },
        { DeckLinkFourCC("hp59"), "720p59.94", 1280, 720, 1001, 60000, prog },
        { DeckLinkFourCC("hp60"), "720p60", 1280, 720, 1000, 60000, prog },
        { DeckLinkFourCC("2k23"), "2K 23.98", 2048, 1556, 1001, 24000, psf },
        { DeckLinkFourCC("2k24"), "2K 24", 2048, 1556, 1000, 24000, psf },
        { DeckLinkFourCC("2k25"), "2K 25", 2048, 1556, 1000, 25000, psf },
        { DeckLinkFourCC("2d23"), "2K DCI 23.98", 2048, 1080, 1001, 24000, prog },
        { DeckLinkFourCC("2d24"), "2K DCI 24", 2048, 1080, 1000, 24000, prog },
        { DeckLinkFourCC("2d25"), "2K DCI 25", 2048, 1080, 1000, 25000, prog },
        { DeckLinkFourCC("4k23"), "2160p23.98", 3840, 2160, 1001, 24000, prog },
        { DeckLinkFourCC("4k24"), "2160p24", 3840, 2160, 1000, 24000, prog },
        { DeckLinkFourCC("4k25"), "2160p25", 3840, 2160, 1000, 25000, prog },
        { DeckLinkFourCC("4k29"), "2160p29.97", 3840, 2160, 1001, 30000, prog },
        { DeckLinkFourCC("4k30"), "2160p30", 3840, 2160, 1000, 30000, prog },
        { DeckLinkFourCC("4k50"), "2160p50", 3840, 2160, 1000, 50000, prog },
        { DeckLinkFourCC("4k59"), "2160p59.94", 3840, 2160, 1001, 60000, prog },
        { DeckLinkFourCC("4k60"), "2160p60", 3840, 2160, 1000, 60000, prog },
        { DeckLinkFourCC("4d23"), "4K DCI 23.98", 4096, 2160, 1001, 24000, prog },
        { DeckLinkFourCC("4d24"), "4K DCI 24", 4096, 2160, 1000, 24000, prog },
        { DeckLinkFourCC("4d25"), "4K DCI 25", 4096, 2160, 1000, 25000, prog },
        { DeckLinkFourCC("ntsc"), "NTSC", 720, 486, 1001, 30000, lower },
        { DeckLinkFourCC("nt23"), "NTSC 23.98", 720, 486, 1001, 24000, lower },
        { DeckLinkFourCC("pal "), "PAL", 720, 576, 1000, 25000, upper },
        { DeckLinkFourCC("ntsp"), "NTSC progressive", 720, 486, 1001, 60000, prog },
        { DeckLinkFourCC("palp"), "PAL progressive", 720, 576, 1000, 50000, prog },
    };
    return modes;
}

// Linear search; the result points into the static list, so callers must not free it. Null means
// an unknown code, which has to be checked before dereferencing unless the card has already
// accepted the mode, as in doesSupportVideoMode().
const DeckLinkModeInfo* findDeckLinkMode(DeckLinkDisplayMode mode)
{
    for (const auto& info : deckLinkModes())
        if (info.mode == mode)
            return &info;
    return nullptr;
}

} // namespace zk::fake
