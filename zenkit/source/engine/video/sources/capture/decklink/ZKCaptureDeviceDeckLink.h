#pragma once

// One DeckLink card as a capture device: it holds the card's IDeckLink, makes at most one input
// and one output stream, and decides whether both may run at once (full duplex) or one blocks the
// other (half duplex). The enumerator makes one per present card; the capture-device manager's
// map owns it.

#include "video/sources/capture/ZKCaptureDevice.h"
#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zk {

class CaptureDeviceDeckLink : public CaptureDevice
{
public:
    class Impl
    {
    public:
        // Takes one reference on the card.
        explicit Impl(IDeckLink* card);
        ~Impl();
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        std::string getModelName() const;

        IDeckLink* deckLink;
        bool fullDuplex = false;
    };

    // Row positions are the values of the "Video Format" and "Connection" choices of the streams.
    static const std::vector<std::pair<std::string, DeckLinkDisplayMode>> DisplayModes;
    static const std::vector<std::pair<std::string, int64_t>> VideoConnectionTypes;

    // The display name of a device's streams: the device name, with the brand in front unless
    // the name starts with it.
    static std::string streamDisplayName(const CaptureDevice& device);

    // The row of a display mode in DisplayModes, or -1.
    static int findDisplayModeRow(DeckLinkDisplayMode mode);

    CaptureDeviceDeckLink(IDeckLink* card, const std::string& uniqueName);
    ~CaptureDeviceDeckLink() override;

    IDeckLink* getDeckLink() const;
    bool isFullDuplex() const;

    // Under the device lock: a stream may be used unless the device's other side is in use on a
    // half-duplex card; taking it blocks the other side there.
    bool enable(CaptureStream& stream) override;
    bool disable(CaptureStream& stream) override;

private:
    std::shared_ptr<Impl> impl;
};

// Walks the display modes of an input or output to the one of the given mode; empty when the
// card has none such.
template <typename Side>
DeckLinkRef<IDeckLinkDisplayMode> findDeckLinkDisplayMode(Side* side, DeckLinkDisplayMode mode)
{
    DeckLinkRef<IDeckLinkDisplayModeIterator> iterator;
    if (!side || side->GetDisplayModeIterator(iterator.put()) != S_OK || !iterator)
        return {};
    DeckLinkRef<IDeckLinkDisplayMode> candidate;
    while (iterator->Next(candidate.put()) == S_OK && candidate)
    {
        if (candidate->GetDisplayMode() == mode)
            return candidate;
    }
    return {};
}

} // namespace zk
