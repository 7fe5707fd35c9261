#pragma once

// Where the DeckLink API is reached. On the target platform the dispatch glue loads the API's
// framework at run time; here no card driver exists, so the three factory functions return null
// ("no API present") unless a provider is installed, which tests do with the fake cards.

#include "video/sources/capture/decklink/api/ZKDeckLinkAPI.h"

#include <string_view>

// Each returns a new object with one reference for the caller, or null when the API (or that
// entry point of it) is missing.
IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance();
IDeckLinkIterator* CreateDeckLinkIteratorInstance();
IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance();

// Frees a string that the API handed out (null is allowed).
void DeckLinkReleaseString(DeckLinkString text);

namespace zk {

// Stands where the loaded framework's entry points would be. A provider may answer null from
// any of them (an entry point the installed API lacks).
class DeckLinkAPIProvider
{
public:
    virtual ~DeckLinkAPIProvider() = default;
    virtual IDeckLinkDiscovery* createDiscovery() = 0;
    virtual IDeckLinkIterator* createIterator() = 0;
    virtual IDeckLinkAPIInformation* createAPIInformation() = 0;
};

// Installs the provider the factory functions reach (null: no API) and returns the one before.
// A factory call that runs meanwhile finishes with the provider it started with; the caller
// keeps a provider alive until it has been uninstalled.
DeckLinkAPIProvider* installDeckLinkAPI(DeckLinkAPIProvider* provider);
bool isDeckLinkAPIPresent();

// For providers: a string the caller frees with DeckLinkReleaseString. The count of strings
// handed out and not yet freed lets tests see leaks and double frees.
DeckLinkString makeDeckLinkString(std::string_view text);
int64_t deckLinkStringsOutstanding();

// Installs a provider for its own lifetime and puts the previous one back.
class ScopedDeckLinkAPI
{
public:
    explicit ScopedDeckLinkAPI(DeckLinkAPIProvider* provider) : previous(installDeckLinkAPI(provider)) {}
    ~ScopedDeckLinkAPI() { installDeckLinkAPI(previous); }
    ScopedDeckLinkAPI(const ScopedDeckLinkAPI&) = delete;
    ScopedDeckLinkAPI& operator=(const ScopedDeckLinkAPI&) = delete;

private:
    DeckLinkAPIProvider* previous;
};

} // namespace zk
