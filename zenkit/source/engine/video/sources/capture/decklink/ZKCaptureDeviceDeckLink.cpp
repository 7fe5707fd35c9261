/*
 * Turns one DeckLink card into a capture device and arbitrates between its input and output side.
 * The constructor asks the card for its duplex state before it asks for streams, so an inactive
 * card ends up with none. After that, enable and disable work under the device lock and block or
 * unblock the opposite side. The two tables translate between the row numbers held by the streams'
 * choices and the codes the DeckLink API expects.
 */
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"

#include "core/ZKLogger.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkOutput.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"

namespace zk {

// The input stream uses a row number as the choice's value, so inserting or reordering entries
// changes what an existing value means: row 0 is 1080i60 and row 5 is 1080p25. The codes have four
// characters, hence the trailing space in "pal ". The table must not be empty, because the input's
// openStream falls back to row 0 when it has no valid row.
const std::vector<std::pair<std::string, DeckLinkDisplayMode>> CaptureDeviceDeckLink::DisplayModes = {
    { "HD 1080i60", DeckLinkFourCC("Hi60") },
    { "HD 1080i50", DeckLinkFourCC("Hi50") },
    { "HD 1080i59.94", DeckLinkFourCC("Hi59") },
    { "HD 1080p23.98", DeckLinkFourCC("23ps") },
    { "HD 1080p24", DeckLinkFourCC("24ps") },
    { "HD 1080p25", DeckLinkFourCC("Hp25") },
    { "HD 1080p29.97", DeckLinkFourCC("Hp29") },
    { "HD 1080p30", DeckLinkFourCC("Hp30") },
    { "HD 1080p50", DeckLinkFourCC("Hp50") },
    { "HD 1080p59.94", DeckLinkFourCC("Hp59") },
    { "HD 1080p60", DeckLinkFourCC("Hp60") },
    { "HD  720p50", DeckLinkFourCC("hp50") },
    { "HD  720p59.94", DeckLinkFourCC("hp59") },
    { "HD  720p60", DeckLinkFourCC("hp60") },
    { "2k 23.98", DeckLinkFourCC("2k23") },
    { "2k 24", DeckLinkFourCC("2k24") },
    { "2k 25", DeckLinkFourCC("2k25") },
    { "2k DCI 23.98", DeckLinkFourCC("2d23") },
    { "2k DCI 24", DeckLinkFourCC("2d24") },
    { "2k DCI 25", DeckLinkFourCC("2d25") },
    { "4k 2160p23.98", DeckLinkFourCC("4k23") },
    { "4k 2160p24", DeckLinkFourCC("4k24") },
    { "4k 2160p25", DeckLinkFourCC("4k25") },
    { "4k 2160p29.97", DeckLinkFourCC("4k29") },
    { "4k 2160p30", DeckLinkFourCC("4k30") },
    { "4k 2160p50", DeckLinkFourCC("4k50") },
    { "4k 2160p59.94", DeckLinkFourCC("4k59") },
    { "4k 2160p60", DeckLinkFourCC("4k60") },
    { "4k DCI 23.98", DeckLinkFourCC("4d23") },
    { "4k DCI 24", DeckLinkFourCC("4d24") },
    { "4k DCI 25", DeckLinkFourCC("4d25") },
    { "NTSC", DeckLinkFourCC("ntsc") },
    { "NTSC 23.98", DeckLinkFourCC("nt23") },
    { "PAL", DeckLinkFourCC("pal ") },
    { "NTSC progressive", DeckLinkFourCC("ntsp") },
    { "PAL progressive", DeckLinkFourCC("palp") },
    { "Unknown", DeckLinkFourCC("iunk") },
};

// The second value is a bit: the input stream tests it against the card's mask of available
// connections and compares it with the connection currently set. The row is again the choice's
// value, so HDMI is 1.
const std::vector<std::pair<std::string, int64_t>> CaptureDeviceDeckLink::VideoConnectionTypes = {
    { "SDI", decklink::connectionSDI },
    { "HDMI", decklink::connectionHDMI },
    { "Optical SDI", decklink::connectionOpticalSDI },
    { "Component", decklink::connectionComponent },
    { "Composite", decklink::connectionComposite },
    { "SVideo", decklink::connectionSVideo },
};

// A linear search that stops at the first match, so "Hp25" gives 5. The input stream relies on the
// -1 to leave its format choice alone when the card reports a mode the table lacks.
int CaptureDeviceDeckLink::findDisplayModeRow(DeckLinkDisplayMode mode)
{
    for (size_t i = 0; i < DisplayModes.size(); ++i)
    {
        if (DisplayModes[i].second == mode)
            return int(i);
    }
    return -1;
}

std::string CaptureDeviceDeckLink::streamDisplayName(const CaptureDevice& device)
{
    const std::string& brand = device.getBrand();
    const std::string& name = device.getName();
    // The prefix test is case-sensitive, and a name shorter than the brand fails it. With the
    // brand "DeckLink", the name "DeckLink Duo" stays as it is, while "Duo" becomes "DeckLink
    // Duo".
    if (brand.empty() || name.compare(0, brand.size(), brand) == 0)
        return name;
    return brand + " " + name;
}

CaptureDeviceDeckLink::Impl::Impl(IDeckLink* card) : deckLink(card)
{
    // A null card is tolerated here and in the destructor, so the two calls stay paired.
    if (deckLink)
        deckLink->AddRef();
}

CaptureDeviceDeckLink::Impl::~Impl()
{
    if (deckLink)
        deckLink->Release();
}

std::string CaptureDeviceDeckLink::Impl::getModelName() const
{
    DeckLinkString name = nullptr;
    // The string is taken over only after S_OK; without a card or an answer the result is empty.
    if (!deckLink || deckLink->GetModelName(&name) != S_OK)
        return {};
    return takeDeckLinkString(name);
}

CaptureDeviceDeckLink::CaptureDeviceDeckLink(IDeckLink* card, const std::string& uniqueName)
    : CaptureDevice("DeckLink", uniqueName, uniqueName), impl(std::make_shared<Impl>(card))
{
    // A card that lacks the status interface, or does not answer the duplex query, still gets its
    // streams but counts as half duplex, because fullDuplex keeps its initial false.
    if (auto status = queryDeckLink<IDeckLinkStatus>(card, IID_IDeckLinkStatus))
    {
        int64_t duplex = 0;
        if (status->GetInt(decklink::statusDuplex, &duplex) == S_OK)
        {
            if (duplex == decklink::duplexInactive)
            {
                // No streams: the enumerator leaves such a card out.
                logPrint(INFO, ">>>Skipping decklink device: %s -- %s because it's marked in duplex inactive.",
                         getUniqueId().c_str(), getName().c_str());
                return;
            }
            impl->fullDuplex = duplex == decklink::duplexFull;
        }
    }

    // The queried reference ends with this statement, so the input stream takes its own in its
    // constructor. That constructor also calls getDeckLink(), which is why impl has to be set up
    // before streams are made.
    if (auto input = queryDeckLink<IDeckLinkInput>(card, IID_IDeckLinkInput))
        addInput(CaptureDeviceDeckLinkInput::create(*this, input.get()));
    if (auto output = queryDeckLink<IDeckLinkOutput>(card, IID_IDeckLinkOutput))
        addOutput(CaptureDeviceDeckLinkOutput::create(*this, output.get()));

    logPrint(INFO, ">>>Created decklink device: %s -- %s", getUniqueId().c_str(), getName().c_str());
}

CaptureDeviceDeckLink::~CaptureDeviceDeckLink() = default;

IDeckLink* CaptureDeviceDeckLink::getDeckLink() const
{
    return impl->deckLink;
}

bool CaptureDeviceDeckLink::isFullDuplex() const
{
    return impl->fullDuplex;
}

bool CaptureDeviceDeckLink::enable(CaptureStream& stream)
{
    ScopedLockT<CriticalSection> lock(getLock());
    // The side is told from the stream's type; a stream that is neither input nor output is
    // refused before any state changes.
    const bool isInput = dynamic_cast<CaptureDeviceInput*>(&stream) != nullptr;
    const bool isOutput = dynamic_cast<CaptureDeviceOutput*>(&stream) != nullptr;
    if (!isInput && !isOutput)
        return false;

    std::vector<std::shared_ptr<CaptureStream>> others;
    if (isInput)
        others.assign(outputs.begin(), outputs.end());
    else
        others.assign(inputs.begin(), inputs.end());

    bool otherInUse = false;
    for (const auto& other : others)
        otherInUse = otherInUse || (other && other->getStreamInUse());

    // On a half-duplex card with its input running, enabling the output ends here. A full-duplex
    // card passes whatever the other side does.
    if (otherInUse && !impl->fullDuplex)
        return false;
    if (!otherInUse && !impl->fullDuplex)
    {
        // The text is attached to the opposite side's streams, so it names the side that is now
        // taking the card.
        const char* reason = isInput ? "Already in use by input." : "Already in use by output.";
        for (const auto& other : others)
        {
            if (other)
                blockStream(*other, CaptureStream::Blocked, reason);
        }
    }
    // The check, the blocking and this call share one lock, so two threads enabling opposite sides
    // cannot both find the other one idle.
    useStream(stream);
    return true;
}

bool CaptureDeviceDeckLink::disable(CaptureStream& stream)
{
    ScopedLockT<CriticalSection> lock(getLock());
    const bool isInput = dynamic_cast<CaptureDeviceInput*>(&stream) != nullptr;
    const bool isOutput = dynamic_cast<CaptureDeviceOutput*>(&stream) != nullptr;
    if (!isInput && !isOutput)
        return false;
    // The stream itself is unblocked as well as the opposite side, and the duplex state is not
    // consulted.
    unblockStream(stream);
    if (isInput)
    {
        for (const auto& output : outputs)
            if (output)
                unblockStream(*output);
    }
    else
    {
        for (const auto& input : inputs)
            if (input)
                unblockStream(*input);
    }
    return true;
}

} // namespace zk
