/*
 * Routes the three factory functions to whichever provider is installed, and counts the strings
 * handed out. Creating and asking for presence take the lock shared; installing takes it
 * exclusively. The string count is a separate atomic outside that lock.
 */
#include "video/sources/capture/decklink/api/ZKDeckLinkAPILoader.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

std::atomic<int64_t> stringsOutstanding{ 0 };

// Built on first use, so a static initialiser elsewhere can already install a provider.
std::shared_mutex& providerLock()
{
    static std::shared_mutex lock;
    return lock;
}

// Returns the slot itself by reference; hold providerLock while reading or writing it.
zk::DeckLinkAPIProvider*& installedProvider()
{
    static zk::DeckLinkAPIProvider* provider = nullptr;
    return provider;
}

template <typename Result>
Result* create(Result* (zk::DeckLinkAPIProvider::*factory)())
{
    // Shared: several threads may create objects at once; installing waits for them.
    std::shared_lock<std::shared_mutex> lock(providerLock());
    zk::DeckLinkAPIProvider* provider = installedProvider();
    // The lock spans the factory call, so a factory must not call installDeckLinkAPI: it would
    // wait on its own thread.
    return provider ? (provider->*factory)() : nullptr;
}

} // namespace

IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance()
{
    return create(&zk::DeckLinkAPIProvider::createDiscovery);
}

IDeckLinkIterator* CreateDeckLinkIteratorInstance()
{
    return create(&zk::DeckLinkAPIProvider::createIterator);
}

IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance()
{
    return create(&zk::DeckLinkAPIProvider::createAPIInformation);
}

void DeckLinkReleaseString(DeckLinkString text)
{
    if (!text)
        return;
    stringsOutstanding.fetch_sub(1, std::memory_order_relaxed);
    // Matches the new[] in makeDeckLinkString; text from another allocator must not come here.
    delete[] text;
}

namespace zk {

DeckLinkAPIProvider* installDeckLinkAPI(DeckLinkAPIProvider* provider)
{
    std::unique_lock<std::shared_mutex> lock(providerLock());
    DeckLinkAPIProvider* previous = installedProvider();
    installedProvider() = provider;
    return previous;
}

DeckLinkString makeDeckLinkString(std::string_view text)
{
    // A view need not end in a null, so one is added: "abc" takes 4 bytes.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    stringsOutstanding.fetch_add(1, std::memory_order_relaxed);
    return copy;
}

int64_t deckLinkStringsOutstanding()
{
    return stringsOutstanding.load(std::memory_order_relaxed);
}

bool isDeckLinkAPIPresent()
{
    std::shared_lock<std::shared_mutex> lock(providerLock());
    return installedProvider() != nullptr;
}

} // namespace zk
