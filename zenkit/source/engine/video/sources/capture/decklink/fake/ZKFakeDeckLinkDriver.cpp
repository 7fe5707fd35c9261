/*
 * Models capture cards that can be plugged and unplugged at will, and the driver object that owns
 * them and hands out discovery, iterator and version objects. plug() has the card create a device
 * and announces it through the notifier; unplug() takes the device from the card before announcing
 * the removal. A device shares ownership of its card while the card holds a counted reference to
 * the device, so a plugged card stays alive until detach() breaks that cycle. Cards, devices and
 * notifier share one DeckLinkCore, whose change signal wakes the waiting methods.
 */
#include "video/sources/capture/decklink/fake/ZKFakeDeckLinkObjects.h"

#include <algorithm>

namespace zk::fake {

FakeDeckLinkCard::FakeDeckLinkCard(std::shared_ptr<DeckLinkCore> core, DeckLinkCardConfig config)
    : sharedCore(std::move(core)), cardConfig(std::move(config)), currentInput(cardConfig.inputConnection),
      currentOutput(cardConfig.outputConnection), capture(*this), playback(*this)
{
}

FakeDeckLinkCard::~FakeDeckLinkCard()
{
    shutdown();
}

void FakeDeckLinkCard::shutdown()
{
    capture.shutdown();
    playback.shutdown();
    // The reference handed over by detach() is dropped here. A second call gets null from detach()
    // and releases nothing.
    if (FakeDevice* d = detach())
        d->Release();
}

bool FakeDeckLinkCard::isPlugged() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return device != nullptr;
}

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the next
// detach() needs its own AddRef().
IDeckLink* FakeDeckLinkCard::instance() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return device;
}

std::vector<DeckLinkModeInfo> FakeDeckLinkCard::modeInfos() const
{
    // An empty list in the configuration means the whole mode table. Otherwise, configured modes
    // that the table does not know are left out of the result.
    if (cardConfig.modes.empty())
        return deckLinkModes();
    std::vector<DeckLinkModeInfo> out;
    for (DeckLinkDisplayMode m : cardConfig.modes)
        if (const DeckLinkModeInfo* info = findDeckLinkMode(m))
            out.push_back(*info);
    return out;
}

bool FakeDeckLinkCard::isCardMode(bool input, DeckLinkDisplayMode mode) const
{
    if (!(input ? cardConfig.hasInput : cardConfig.hasOutput) || !findDeckLinkMode(mode))
        return false;
    return cardConfig.modes.empty() ||
           std::find(cardConfig.modes.begin(), cardConfig.modes.end(), mode) != cardConfig.modes.end();
}

bool FakeDeckLinkCard::supports(bool input, DeckLinkDisplayMode mode, DeckLinkPixelFormat pixelFormat) const
{
    if (!isCardMode(input, mode))
        return false;
    // The optional list separates two cases: when unset, each mode of the card takes 2vuy and
    // BGRA; when set, only the listed pairs pass, so a set but empty list supports nothing.
    const auto& list = input ? cardConfig.inputSupport : cardConfig.outputSupport;
    if (!list)
        return pixelFormat == decklink::pixelFormat2vuy || pixelFormat == decklink::pixelFormatBGRA;
    return std::any_of(list->begin(), list->end(),
                       [&](const DeckLinkModeSupport& s) { return s.mode == mode && s.pixelFormat == pixelFormat; });
}

bool FakeDeckLinkCard::supportsAny(bool input, DeckLinkDisplayMode mode) const
{
    if (!isCardMode(input, mode))
        return false;
    const auto& list = input ? cardConfig.inputSupport : cardConfig.outputSupport;
    return !list ||
           std::any_of(list->begin(), list->end(), [&](const DeckLinkModeSupport& s) { return s.mode == mode; });
}

bool FakeDeckLinkCard::setConnection(bool input, int64_t connection)
{
    const int64_t offered = input ? cardConfig.inputConnections : cardConfig.outputConnections;
    // Exactly one connection can be selected. Clearing the lowest set bit leaves zero for a power
    // of two: 4 & 3 is 0 and passes, 6 & 5 is 4 and is refused, as are zero and negative values.
    const bool oneBit = connection > 0 && (connection & (connection - 1)) == 0;
    if (!oneBit || (offered & connection) == 0)
        return false;
    (input ? currentInput : currentOutput).store(connection);
    sharedCore->changes.bump();
    return true;
}

FakeDevice* FakeDeckLinkCard::attach()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (device)
        return nullptr;
    // shared_from_this() requires the card to be owned by a shared_ptr, as addCard() arranges. The
    // extra AddRef() is for the caller, who must release it; the first reference stays with the
    // card until detach().
    device = new FakeDevice(sharedCore, shared_from_this());
    device->AddRef();
    return device;
}

FakeDevice* FakeDeckLinkCard::detach()
{
    FakeDevice* d;
    {
        std::lock_guard<std::mutex> lock(mutex);
        d = device;
        device = nullptr;
    }
    // From here on the mutex is free, so code reached by these calls can use isPlugged() or
    // instance(), which take the same non-recursive mutex.
    if (d)
    {
        d->markGone();
        capture.unplugged();
        playback.unplugged();
    }
    return d;
}

// ----------------------------------------------------------------------------------------------

FakeDeckLinkDriver::FakeDeckLinkDriver()
    : core(std::make_shared<DeckLinkCore>()), notifier(std::make_shared<Notifier>(core))
{
}

FakeDeckLinkDriver::~FakeDeckLinkDriver()
{
    // Card threads first: their callbacks may still be running into the application.
    std::vector<std::shared_ptr<FakeDeckLinkCard>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all = cards;
    }
    for (auto& card : all)
    {
        card->input().shutdown();
        card->output().shutdown();
    }
    notifier->shutdown();
    for (auto& card : all)
        card->shutdown();
}

FakeDeckLinkCard& FakeDeckLinkDriver::addCard(DeckLinkCardConfig config, bool plugged)
{
    std::shared_ptr<FakeDeckLinkCard> card;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The default id uses the number of cards added so far, so a third card without an id
        // becomes "card2".
        if (config.id.empty())
            config.id = "card" + std::to_string(cards.size());
        card = std::make_shared<FakeDeckLinkCard>(core, std::move(config));
        cards.push_back(card);
    }
    if (plugged)
        plug(*card);
    return *card;
}

void FakeDeckLinkDriver::plug(FakeDeckLinkCard& card)
{
    if (FakeDevice* d = card.attach())
    {
        notifier->arrived(d);
        d->Release();
    }
}

void FakeDeckLinkDriver::unplug(FakeDeckLinkCard& card)
{
    if (FakeDevice* d = card.detach())
    {
        // removed() takes its own references for the notes it queues, so the one from detach() can
        // go as soon as it returns.
        notifier->removed(d);
        d->Release();
    }
}

bool FakeDeckLinkDriver::waitForNotifications(std::chrono::milliseconds limit)
{
    return core->changes.waitUntil([&] { return notifier->idle(); }, limit);
}

void FakeDeckLinkDriver::setEntryPoints(bool discovery, bool iterator, bool information)
{
    std::lock_guard<std::mutex> lock(mutex);
    offersDiscovery = discovery;
    offersIterator = iterator;
    offersInformation = information;
}

void FakeDeckLinkDriver::setAPIVersion(int64_t newVersion)
{
    std::lock_guard<std::mutex> lock(mutex);
    version = newVersion;
}

CallLog& FakeDeckLinkDriver::log()
{
    return core->recorder.log();
}

FailurePlan& FakeDeckLinkDriver::failures()
{
    return core->recorder.failures();
}

int64_t FakeDeckLinkDriver::liveObjects() const
{
    return core->liveObjects.load();
}

bool FakeDeckLinkDriver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return core->changes.waitUntil(condition, limit);
}

std::thread::id FakeDeckLinkDriver::notificationThreadId() const
{
    return notifier->threadId();
}

IDeckLinkDiscovery* FakeDeckLinkDriver::createDiscovery()
{
    std::lock_guard<std::mutex> lock(mutex);
    return offersDiscovery ? new FakeDiscovery(core, notifier) : nullptr;
}

IDeckLinkIterator* FakeDeckLinkDriver::createIterator()
{
    std::lock_guard<std::mutex> lock(mutex);
    // present() returns devices with a reference added to each, which the iterator takes over. The
    // list is a snapshot: cards plugged later do not appear in it.
    return offersIterator ? new FakeIterator(core, notifier->present()) : nullptr;
}

IDeckLinkAPIInformation* FakeDeckLinkDriver::createAPIInformation()
{
    std::lock_guard<std::mutex> lock(mutex);
    return offersInformation ? new FakeAPIInformation(core, version) : nullptr;
}

} // namespace zk::fake
