/*
 * Holds an ordered list of shared parameters with their views, and saves and restores them as XML.
 * Insertion and removal follow one pattern: the list, the hold counts, the list version and the
 * atomic count change together under the container's lock, then the library-wide collection is
 * told if the container is public, and the listeners come last. Reading matches child elements to
 * parameters by name through ReadIndex, which relies on the list version to notice changes, and
 * builds parameters for unmatched children that ask for it. The lock has to be recursive, because
 * readStateDerived holds it while it inserts.
 */
#include "params/parameters/ZKParamContainer.h"

#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamUtils.h"
#include "params/parameters/ZKParamTrigger.h"
#include "params/parameters/ZKParamVector.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace zk {

// The name under which pushCurrentStateAsDefault files the state.
const std::string ParamContainer::defaultStateName = "Default";

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    // The casts matter: tolower is undefined for negative values other than EOF, and a plain char
    // above 127 may be negative. The sizes are compared first because std::equal reads b without
    // checking its end.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool namesMatch(const std::string& paramName, const std::string& name, bool ignoreCase)
{
    // A nameless parameter is never found by name, not even when the name asked for is empty too.
    if (paramName.empty())
        return false;
    return ignoreCase ? equalsIgnoringCase(paramName, name) : paramName == name;
}

// The C library's tolower of every byte, taken once per read: a read lowers thousands of names.
struct LowerTable
{
    LowerTable()
    {
        for (int c = 0; c < 256; ++c)
            lower[c] = static_cast<char>(std::tolower(c));
    }
    void lowerInto(std::string_view text, std::string& out) const
    {
        out.resize(text.size());
        // Indexed through unsigned char, so bytes above 127 do not become negative indices.
        for (size_t i = 0; i < text.size(); ++i)
            out[i] = lower[static_cast<unsigned char>(text[i])];
    }
    char lower[256];
};

// Asks for the start of a parameter (its identity, name and storage) a few steps ahead of a loop
// that writes or reads them: parameters are large and lie apart, and every one is cold in a big
// container.
inline void prefetchParam(const ParamBase* param)
{
    // Touches three steps of 64 bytes from the start of the object. A prefetch is only a hint and
    // does not fault, so an address past the end of a small parameter does no harm.
    const char* p = reinterpret_cast<const char*>(param);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
}

// Xors in each byte and then multiplies, wrapping modulo 2 to the 64th. The result depends on
// case, so callers pass lowered text to make names that differ only in case meet.
uint64_t hashOf(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

} // namespace

// The name lookup of one read: the first parameter in list order of a name, ignoring case.
//
// Small containers are searched directly. In larger ones a read first follows the list: while the
// children name the parameters in list order (as the container writes them), each child is
// matched to the next parameter, which is the first of its name when no earlier child had that
// name. From the first child that breaks the order on, an open-addressing table of lowered names
// answers (kept together, so a lookup touches no parameter), built then, kept in step with the
// read's own insertions and rebuilt when anything else changed the list.
class ParamContainer::ReadIndex
{
public:
    // The list version at the start of the read is remembered once. Any later change of the list,
    // the read's own insertions included, makes it differ and ends the following of the list.
    explicit ReadIndex(const ParamContainer& c) : container(c), cursorVersion(c.listVersion) {}

    ParamPtr find(const std::string& name)
    {
        const auto& parameters = container.parameters;
        // Tested on each lookup, so a container can cross the limit during a read: with 16
        // parameters and one insertion the next lookup sees 17, finds the version changed and
        // builds the table.
        if (parameters.size() <= linearLimit)
            return container.findByNameLocked(name, true);
        lower.lowerInto(name, key);
        const uint64_t hash = hashOf(key);
        if (following)
        {
            if (cursor + ahead < parameters.size())
                prefetchParam(parameters[cursor + ahead].get());
            // The cursor moves only on a match. With parameters A, B, C and children A, C the
            // second child meets B, so following ends and the table answers for C. The insertion
            // into seen stands last, so that only names that matched are recorded.
            if (cursorVersion == container.listVersion && cursor < parameters.size() && !key.empty() &&
                equalsLowered(parameters[cursor]->getName()) && seen.insert(hash))
                return parameters[cursor++];
            // Following is never resumed within this read.
            following = false;
        }
        if (!built || version != container.listVersion)
            rebuild();
        const Slot* slot = probe(key, hash);
        // A free slot has ref 0 and means that no parameter has the name.
        return slot->ref ? refs[slot->ref - 1] : nullptr;
    }

    // After the read inserted the parameter.
    void inserted(const ParamPtr& param, uint64_t versionBefore)
    {
        // The table is kept only if it was current just before the insertion and the insertion was
        // the one change since. If a listener told by insertParam changed the list too, the
        // version is more than one ahead and a rebuild is due.
        if (!built || versionBefore != version || container.listVersion != version + 1)
            return; // rebuilt on the next lookup
        version = container.listVersion;
        // The key is reused as scratch space and afterwards holds the inserted parameter's name,
        // which need not be the child's name.
        Slot* slot = place(param, key);
        if (!slot)
            return;
        // Two of one name: the one earlier in the list keeps it.
        const ParamPtr& holder = refs[slot->ref - 1];
        // Whichever of the two comes first in the list decides. If the holder stands at 7 and the
        // new parameter at 3, the loop meets the new one first and points the slot at it; with the
        // holder at 1 it leaves the slot alone. The former holder stays in refs, where no slot
        // points to it any more.
        for (const ParamPtr& p : container.parameters)
        {
            if (p == param)
            {
                refs.push_back(param);
                slot->ref = static_cast<uint32_t>(refs.size());
                return;
            }
            if (p == holder)
                return;
        }
    }

private:
    static constexpr size_t linearLimit = 16;
    static constexpr size_t ahead = 4;

    // The hashes of the names matched while following the list; a name seen before (or sharing a
    // hash with one) ends the following, so the table decides.
    class HashSet
    {
    public:
        // False when the hash was there already.
        bool insert(uint64_t hash)
        {
            // Grows before the set would be more than half full, so the probing loop always meets
            // a free entry. The first insertion makes 64 entries; the 33rd needs 66 and doubles
            // them to 128.
            if (2 * (count + 1) > hashes.size())
                grow();
            const size_t mask = hashes.size() - 1;
            const uint64_t stored = hash | 1; // 0 marks a free entry
            for (size_t i = hash & mask;; i = (i + 1) & mask)
            {
                if (hashes[i] == stored)
                    return false;
                if (hashes[i] == 0)
                {
                    hashes[i] = stored;
                    ++count;
                    return true;
                }
            }
        }

    private:
        void grow()
        {
            std::vector<uint64_t> old(std::max<size_t>(64, 2 * hashes.size()), 0);
            old.swap(hashes);
            const size_t mask = hashes.size() - 1;
            for (uint64_t stored : old)
            {
                if (!stored)
                    continue;
                size_t i = stored & mask;
                while (hashes[i])
                    i = (i + 1) & mask;
                hashes[i] = stored;
            }
        }

        std::vector<uint64_t> hashes;
        size_t count = 0;
    };

    // Only the parameter's name is lowered, character by character and without a copy, since the
    // key is lowered already.
    bool equalsLowered(const std::string& name) const
    {
        return name.size() == key.size() &&
               std::equal(name.begin(), name.end(), key.begin(),
                          [this](char c, char k) { return lower.lower[static_cast<unsigned char>(c)] == k; });
    }

    // One entry of the table. The lowered name is kept as offset and length into the arena and not
    // as a pointer, because the arena may move when it grows.
    struct Slot
    {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t ref = 0; // 1 + index into refs; 0 for a free slot
    };

    // The slot holding the lowered key, or the free slot where it belongs.
    Slot* probe(const std::string& lowered, uint64_t hash)
    {
        // The mask replaces a modulo and needs a power of two as the table size. The loop ends
        // because add keeps at least half of the slots free; the bytes are compared only when hash
        // and length agree.
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            Slot& slot = slots[i];
            if (!slot.ref || (slot.hash == hash && slot.length == lowered.size() &&
                              std::memcmp(arena.data() + slot.offset, lowered.data(), lowered.size()) == 0))
                return &slot;
        }
    }

    // Enters the parameter under its lowered name unless the name is there already; returns the
    // slot holding the name then (null when entered, or for a nameless parameter).
    Slot* place(const ParamPtr& param, std::string& lowered)
    {
        if (param->getName().empty())
            return nullptr;
        lower.lowerInto(param->getName(), lowered);
        const uint64_t hash = hashOf(lowered);
        Slot* slot = probe(lowered, hash);
        // First come, first kept: since rebuild enters the parameters in list order, the earliest
        // of a name holds the slot.
        if (slot->ref)
            return slot;
        add(slot, param, lowered, hash);
        return nullptr;
    }

    void add(Slot* slot, const ParamPtr& param, const std::string& lowered, uint64_t hash)
    {
        slot->hash = hash;
        slot->offset = static_cast<uint32_t>(arena.size());
        slot->length = static_cast<uint32_t>(lowered.size());
        arena += lowered;
        refs.push_back(param);
        slot->ref = static_cast<uint32_t>(refs.size());
        // Growing replaces the slots, so the slot pointer is dead afterwards; place returns null
        // in this case and hands out no stale pointer. With 64 slots the 33rd reference triggers
        // it.
        if (2 * refs.size() > slots.size())
            grow(2 * slots.size());
    }

    void grow(size_t capacity)
    {
        std::vector<Slot> old(capacity);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : old)
        {
            // The slots move with their stored hash and arena offset, so no name is read again.
            // The names are distinct, so the search for a free place needs no comparison.
            if (!slot.ref)
                continue;
            size_t i = slot.hash & mask;
            while (slots[i].ref)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    void rebuild()
    {
        const size_t count = container.parameters.size();
        size_t capacity = 64;
        // Sized so that neither the fill nor one further insertion has to grow it: 31 parameters
        // need 64 and fit the smallest table, 100 need 202 and get 256.
        while (capacity < 2 * count + 2)
            capacity *= 2;
        slots.assign(capacity, Slot());
        refs.clear();
        refs.reserve(count);
        arena.clear();
        // In list order: the first of a name takes its slot. (The lookup's own key stays as it is.)
        std::string lowered;
        for (const ParamPtr& p : container.parameters)
            place(p, lowered);
        version = container.listVersion;
        built = true;
    }

    const ParamContainer& container;
    const LowerTable lower;
    bool following = true;
    size_t cursor = 0;
    uint64_t cursorVersion;
    HashSet seen;
    std::vector<Slot> slots;
    // Shared pointers, so what a lookup returns stays alive even if its parameter leaves the
    // container during the read.
    std::vector<ParamPtr> refs;
    std::string arena;
    // The lowered name of the latest lookup, or of the latest insertion that went into the table.
    std::string key;
    uint64_t version = 0;
    bool built = false;
};

ParamContainer::ParamContainer(const std::string& name, bool isPublic)
    : XmlCapable("Params", name), paramsArePublic(isPublic), lockBlock(std::make_unique<LockBlock>())
{
}

ParamContainer::~ParamContainer()
{
    // As clearing, telling no listener; the view signals go with the lock block.
    clearParams(false);
}

ParamCollection* ParamContainer::getCollection() const
{
    // Null when there is no root. Asking without creating keeps a container that is used or
    // destroyed outside the root's lifetime from bringing a new one into being, so callers have to
    // test the result.
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getParamCollection() : nullptr;
}

// The caller holds the lock. Presence in the map is enough, because forgetLocked erases an entry
// when its count reaches zero.
bool ParamContainer::containsLocked(const ParamBase* param) const
{
    return held.count(param) > 0;
}

ParamContainer::ParamPtr ParamContainer::insertParam(ParamPtr param, size_t index, bool listen)
{
    if (!param)
        return param;
    {
        ScopedLock lock(lockBlock->lock);
        // Counts the entries of this parameter: the first insertion finds 0 and attaches, a second
        // makes the count 2 and does not attach again.
        const bool heldAlready = held[param.get()]++ > 0;
        // An index at or past the end appends, so callers need not know the size.
        parameters.insert(index < parameters.size() ? parameters.begin() + static_cast<std::ptrdiff_t>(index)
                                                    : parameters.end(),
                          param);
        ++listVersion;
        // Published for getNumParams and hasParams, which read the count without taking the lock.
        paramCount.store(parameters.size(), std::memory_order_release);
        // The dirty link is made once per parameter, under the lock: the subscriptions are not
        // safe against two threads changing them at once.
        if (!heldAlready)
            attachToChild(*param);
    }
    // The path is set before the parameter is registered, since the collection finds parameters by
    // path.
    param->setPathByParent(getPath(), std::string());
    if (areParamsPublic())
        if (ParamCollection* collection = getCollection())
            collection->addParam(param, listen);
    // Listeners hear of the change last, when the parameter is in the list, has its path and is
    // registered.
    paramsChanged();
    return param;
}

std::shared_ptr<Param<bool>> ParamContainer::addParamBool(const std::string& name, bool defaultValue, bool listen)
{
    return addParam(std::make_shared<Param<bool>>(name, defaultValue), listen);
}

std::shared_ptr<Param<double>> ParamContainer::addParamDouble(const std::string& name, double defaultValue,
                                                              bool listen)
{
    return addParam(std::make_shared<Param<double>>(name, defaultValue), listen);
}

std::shared_ptr<Param<std::string>> ParamContainer::addParamString(const std::string& name,
                                                                   const std::string& defaultValue, bool listen)
{
    return addParam(std::make_shared<Param<std::string>>(name, defaultValue), listen);
}

std::shared_ptr<ParamChoice<int>> ParamContainer::addParamChoice(const std::string& name, int defaultValue,
                                                                 const std::vector<std::string>& choiceNames,
                                                                 bool listen)
{
    auto choice = std::make_shared<ParamChoice<int>>(name, defaultValue, defaultValue);
    // Each choice has its index as value, so three names give 0, 1 and 2 and the default value is
    // such an index.
    for (size_t i = 0; i < choiceNames.size(); ++i)
        choice->addChoice(choiceNames[i], static_cast<int>(i), true, true);
    return addParam(choice, listen);
}

std::shared_ptr<ParamRange> ParamContainer::addParamRange(const std::string& name, double defaultValue, bool listen)
{
    return addParamRange(name, defaultValue, ValueRange<double>(0.0, 1.0), listen);
}

std::shared_ptr<ParamRange> ParamContainer::addParamRange(const std::string& name, double defaultValue,
                                                          const ValueRange<double>& range, bool listen)
{
    return addParam(std::make_shared<ParamRange>(name, defaultValue, range), listen);
}

std::shared_ptr<ParamRange> ParamContainer::addParam(ParamRange* param, bool listen)
{
    // Takes ownership of the raw pointer: the caller must not delete it or give it to a second
    // shared pointer.
    return addParam(std::shared_ptr<ParamRange>(param), listen);
}

std::shared_ptr<ParamTrigger> ParamContainer::addParamTrigger(const std::string& name, bool listen)
{
    return addParam(std::make_shared<ParamTrigger>(name), listen);
}

std::shared_ptr<ParamEvent> ParamContainer::addParamEvent(const std::string& name, bool listen)
{
    return addParam(std::make_shared<ParamEvent>(name), listen);
}

std::shared_ptr<ParamStrings> ParamContainer::addParamStrings(const std::string& name, bool listen)
{
    return addParam(std::make_shared<ParamStrings>(name), listen);
}

std::shared_ptr<ParamColor> ParamContainer::addParamColor(const std::string& name, const Color& color, bool listen)
{
    auto param = addParam(std::make_shared<ParamColor>(name, color), listen);
    setViewForParam(param, ParamView().with<style::hide_flags>(ParamView::HF_HIDE_NAME), false);
    return param;
}

std::shared_ptr<ParamColorChannel> ParamContainer::addParamColorChannel(const std::string& name, int channel,
                                                                        double value, bool listen)
{
    using style::ControlType;
    using style::DisplayUnits;
    using style::SubType;
    auto param = addParam(std::make_shared<ParamColorChannel>(name, channel, value, ValueRange<double>(0.0, 1.0)), listen);
    auto primary = [](uint32_t type, const Color& color) {
        return ParamView(ControlType(type)).with<style::primary_color>(color).with<style::value_multiplier>(255.0);
    };
    auto unitView = [](uint32_t type, uint32_t units, double multiplier) {
        return ParamView(ControlType(type), DisplayUnits(units), SubType(0), 0).with<style::value_multiplier>(multiplier);
    };
    ParamView view;
    // The numbers are those of ParamColor::ColorChannel and must change with it. The values
    // themselves stay in 0..1; the multipliers belong to the view, where for hue a stored 0.25
    // corresponds to 90 and for red a stored 0.2 to 51. An unknown channel gets a plain view.
    switch (channel)
    {
    case 0: view = primary(7, Color::red); break;
    case 1: view = primary(8, Color::green); break;
    case 2: view = primary(9, Color::blue); break;
    case 3: view = unitView(13, 2, 100.0); break;
    case 4: view = unitView(10, 3, 360.0); break;
    case 5: view = unitView(11, 2, 100.0); break;
    case 6: view = unitView(12, 2, 100.0); break;
    default: break;
    }
    setViewForParam(param, view, false);
    return param;
}

void ParamContainer::addParams(const ParamContainer& other, bool copyViews)
{
    // Walks a copy of the list, so the loop ends even when a container is given to itself; each of
    // its entries is then held twice.
    for (const ParamPtr& param : other.getParams())
    {
        addParam(param, true);
        // Never both containers' locks at once: two containers adding each other's parameters
        // would wait for each other.
        if (copyViews)
            if (const ParamView* view = other.getViewForParam(*param))
                setViewForParam(param, *view, false);
    }
}

ParamContainer::ParamList ParamContainer::getParams() const
{
    ScopedLock lock(lockBlock->lock);
    return parameters;
}

size_t ParamContainer::getNumParams() const
{
    // Pairs with the release stores made under the lock, so asking for the number never waits. It
    // may be out of date by the time the caller uses it.
    return paramCount.load(std::memory_order_acquire);
}

bool ParamContainer::hasParams() const
{
    return paramCount.load(std::memory_order_acquire) != 0;
}

ParamContainer::ParamPtr ParamContainer::getParam(size_t index) const
{
    ScopedLock lock(lockBlock->lock);
    return index < parameters.size() ? parameters[index] : nullptr;
}

ParamContainer::ParamPtr ParamContainer::getParam(const Predicate& predicate) const
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        if (predicate(p))
            return p;
    return nullptr;
}

// Turns a plain reference back into the shared pointer that owns it, or null when this container
// does not hold the parameter.
ParamContainer::ParamPtr ParamContainer::getParam(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        if (p.get() == &param)
            return p;
    return nullptr;
}

ParamContainer::ParamPtr ParamContainer::findByNameLocked(const std::string& name, bool ignoreCase) const
{
    for (const ParamPtr& p : parameters)
        if (namesMatch(p->getName(), name, ignoreCase))
            return p;
    return nullptr;
}

ParamContainer::ParamPtr ParamContainer::getParamByName(const std::string& name, bool ignoreCase) const
{
    ScopedLock lock(lockBlock->lock);
    return findByNameLocked(name, ignoreCase);
}

bool ParamContainer::containsParam(const ParamPtr& param) const
{
    ScopedLock lock(lockBlock->lock);
    return param && containsLocked(param.get());
}

int32_t ParamContainer::findParamIndex(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    // A parameter held twice is reported at its first place.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].get() == &param)
            return static_cast<int32_t>(i);
    return -1;
}

bool ParamContainer::areParamsAtDefault() const
{
    ScopedLock lock(lockBlock->lock);
    // True for an empty container. A ParamColor always reports false, so a container that holds
    // one is not at default.
    return std::all_of(parameters.begin(), parameters.end(), [](const ParamPtr& p) { return p->isAtDefault(); });
}

void ParamContainer::forEachParam(const std::function<void(ParamBase&)>& function) const
{
    ScopedLock lock(lockBlock->lock);
    // The lock is recursive, so the function may change the list; that is why the loop uses an
    // index, reads the size anew and keeps a shared pointer during the call. If the function
    // removes entry 0 while it is visited, the former entry 1 moves to 0 and is passed over.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const ParamPtr p = parameters[i];
        function(*p);
    }
}

void ParamContainer::forEachSharedParam(const std::function<void(const ParamPtr&)>& function) const
{
    ScopedLock lock(lockBlock->lock);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const ParamPtr p = parameters[i];
        function(p);
    }
}

ParamContainer::ParamList ParamContainer::forgetLocked(const ParamList& removed)
{
    ParamList gone;
    for (const ParamPtr& p : removed)
    {
        // A parameter held twice keeps all of it until its last entry leaves.
        const auto count = held.find(p.get());
        // With two entries, removing one takes the count from 2 to 1 and leaves view, signal and
        // link in place. When clearParams passes both, the second visit reaches 0, and the
        // parameter appears in the result once.
        if (count != held.end() && --count->second > 0)
            continue;
        held.erase(p.get());
        lockBlock->views.erase(p.get());
        lockBlock->viewSignals.erase(p.get());
        detachFromChild(*p);
        gone.push_back(p);
    }
    return gone;
}

// Called after the removing block has released its lock. The list of those gone may be empty, when
// a parameter still has another entry here; the collection then keeps it, but the listeners are
// told, since the list did change.
void ParamContainer::afterRemoval(const ParamList& gone, bool notify)
{
    if (areParamsPublic() && !gone.empty())
    {
        if (ParamCollection* collection = getCollection())
        {
            if (gone.size() == 1)
                collection->removeParam(gone.front());
            else
                collection->removeParams(gone);
        }
    }
    if (notify)
        paramsChanged();
}

bool ParamContainer::removeParam(size_t index, bool notify)
{
    // Both are declared outside the locked block, so that if the container held the last
    // reference, the parameter is destroyed after the lock is released.
    ParamList gone;
    ParamPtr removed;
    {
        ScopedLock lock(lockBlock->lock);
        if (index >= parameters.size())
            return false;
        removed = parameters[index];
        parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(index));
        ++listVersion;
        paramCount.store(parameters.size(), std::memory_order_release);
        gone = forgetLocked({ removed });
    }
    afterRemoval(gone, notify);
    return true;
}

bool ParamContainer::removeParam(const Predicate& predicate, bool notify)
{
    ParamList gone;
    ParamPtr removed;
    {
        ScopedLock lock(lockBlock->lock);
        const auto it = std::find_if(parameters.begin(), parameters.end(), predicate);
        if (it == parameters.end())
            return false;
        removed = *it;
        parameters.erase(it);
        ++listVersion;
        paramCount.store(parameters.size(), std::memory_order_release);
        gone = forgetLocked({ removed });
    }
    afterRemoval(gone, notify);
    return true;
}

bool ParamContainer::removeParam(const ParamPtr& param, bool notify)
{
    if (!param)
        return false;
    const ParamBase* target = param.get();
    return removeParam(Predicate([target](const ParamPtr& p) { return p.get() == target; }), notify);
}

bool ParamContainer::removeParamByName(const std::string& name, bool ignoreCase, bool notify)
{
    // Removes only the first parameter of that name.
    return removeParam(Predicate([&](const ParamPtr& p) { return namesMatch(p->getName(), name, ignoreCase); }),
                       notify);
}

void ParamContainer::removeParams(const ParamContainer& other)
{
    // Taken before this container's lock: never both at once.
    const ParamList others = other.getParams();
    ParamList gone;
    {
        ScopedLock lock(lockBlock->lock);
        ParamList removed;
        for (const ParamPtr& p : others)
        {
            // Each entry of the other container takes out at most one entry here, so a parameter
            // held twice here and once there stays with one.
            const auto it = std::find(parameters.begin(), parameters.end(), p);
            if (it == parameters.end())
                continue;
            parameters.erase(it);
            ++listVersion;
            paramCount.store(parameters.size(), std::memory_order_release);
            removed.push_back(p);
        }
        if (removed.empty())
            return;
        gone = forgetLocked(removed);
    }
    afterRemoval(gone, true);
}

void ParamContainer::clearParams(bool notify)
{
    ParamList gone;
    {
        ScopedLock lock(lockBlock->lock);
        ParamList moved;
        // Swapped out first, so the container is already empty while forgetLocked detaches the
        // parameters.
        moved.swap(parameters);
        ++listVersion;
        paramCount.store(parameters.size(), std::memory_order_release);
        gone = forgetLocked(moved);
        lockBlock->views.clear();
    }
    afterRemoval(gone, notify);
}

void ParamContainer::setParamsArePublic(bool isPublic)
{
    if (isPublic == areParamsPublic())
        return;
    const ParamList all = getParams();
    // An empty container has nothing to register or remove, so the root is not even asked for and
    // only the flag changes.
    ParamCollection* collection = all.empty() ? nullptr : getCollection();
    if (collection)
    {
        if (isPublic)
            collection->addParams(all, true);
        else
            collection->removeParams(all);
    }
    paramsArePublic.store(isPublic, std::memory_order_release);
}

bool ParamContainer::setViewLocked(const ParamPtr& param, const ParamView& view)
{
    if (!param || !containsLocked(param.get()))
        return false;
    auto& views = lockBlock->views;
    auto it = views.find(param.get());
    if (it == views.end())
        it = views.emplace(param.get(), view).first;
    else
        it->second = view;
    // The signal exists only if someone asked for it through whenViewUpdated. It is raised with
    // the lock held and passes the stored view, not the caller's.
    const auto signal = lockBlock->viewSignals.find(param.get());
    if (signal != lockBlock->viewSignals.end())
        (*signal->second)(it->second);
    return true;
}

bool ParamContainer::setViewForParam(const ParamPtr& param, const ParamView& view, bool notify)
{
    {
        ScopedLock lock(lockBlock->lock);
        if (!setViewLocked(param, view))
            return false;
    }
    // Sent after the lock is released, so listeners of the parameter do not run under it. The
    // parameter is not null here, since setViewLocked refuses null.
    if (notify)
        param->stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
    return true;
}

bool ParamContainer::setViewForParam(const std::string& name, const ParamView& view, bool notify)
{
    // An unknown name gives a null parameter, which the overload refuses with false. Upper and
    // lower case count here.
    return setViewForParam(getParamByName(name, false), view, notify);
}

bool ParamContainer::setViewForParam(const ParamBase& param, const ParamView& view, bool notify)
{
    return setViewForParam(getParamByName(param.getName(), false), view, notify);
}

ParamView* ParamContainer::getViewForParam(const ParamBase& param)
{
    ScopedLock lock(lockBlock->lock);
    const auto it = lockBlock->views.find(&param);
    return it == lockBlock->views.end() ? nullptr : &it->second;
}

const ParamView* ParamContainer::getViewForParam(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    const auto it = lockBlock->views.find(&param);
    return it == lockBlock->views.end() ? nullptr : &it->second;
}

const ParamView* ParamContainer::getViewForParam(const ParamPtr& param) const
{
    return param ? getViewForParam(*param) : nullptr;
}

bool ParamContainer::hasView(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    return lockBlock->views.count(&param) > 0;
}

bool ParamContainer::hasView(const ParamPtr& param) const
{
    return param && hasView(*param);
}

void ParamContainer::removeView(const ParamPtr& param, bool notify)
{
    {
        ScopedLock lock(lockBlock->lock);
        // Leaves before the notification below, so a null or foreign parameter is not told. A
        // parameter held here is told even if it had no view.
        if (!param || !containsLocked(param.get()))
            return;
        lockBlock->views.erase(param.get());
    }
    if (notify)
        param->stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
}

ParamContainer::ViewSignal& ParamContainer::whenViewUpdated(const ParamBase& param)
{
    ScopedLock lock(lockBlock->lock);
    auto& signal = lockBlock->viewSignals[&param];
    // Created on the first request, also for a parameter not held here. The signal has its own
    // allocation, so the reference handed out survives changes to the map; it dies when the
    // parameter's last entry leaves the container.
    if (!signal)
        signal = std::make_unique<ViewSignal>(TTM_IMMEDIATE);
    return *signal;
}

bool ParamContainer::addListener(ParamContainerListener& listener)
{
    std::lock_guard<std::mutex> lock(listenersLock);
    // Listeners are kept as plain pointers without ownership, so one has to be removed before it
    // is destroyed. A second registration is refused, which lets a single removeListener undo the
    // first.
    if (std::find(listeners.begin(), listeners.end(), &listener) != listeners.end())
        return false;
    listeners.push_back(&listener);
    return true;
}

bool ParamContainer::removeListener(ParamContainerListener& listener)
{
    std::lock_guard<std::mutex> lock(listenersLock);
    const auto it = std::find(listeners.begin(), listeners.end(), &listener);
    if (it == listeners.end())
        return false;
    listeners.erase(it);
    return true;
}

std::vector<ParamContainerListener*> ParamContainer::copyListeners() const
{
    std::lock_guard<std::mutex> lock(listenersLock);
    return listeners;
}

void ParamContainer::paramsChanged()
{
    // Runs over a copy without the listeners' lock. That mutex is not recursive, so a listener
    // that adds or removes one from within its callback would otherwise lock up.
    for (ParamContainerListener* listener : copyListeners())
        listener->paramsChanged();
}

void ParamContainer::start(double phase, const TimeUnit& at, const TimeUnit& endAt)
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        p->start(phase, at, endAt);
}

bool ParamContainer::update(const TimeInfo& info)
{
    // One comparison for every further owner reaching the container in the same update.
    if (lastUpdateCounter.exchange(info.getUpdateCounter(), std::memory_order_acq_rel) == info.getUpdateCounter())
        return false;
    ScopedLock lock(lockBlock->lock);
    bool changed = false;
    for (const ParamPtr& p : parameters)
        changed = p->update(info) || changed;
    return changed;
}

void ParamContainer::stop(const TimeUnit& at)
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        p->stop(at);
}

void ParamContainer::resetParamsToDefault(const ValueChangeInfo& info)
{
    // The resets tell listeners: run them without holding the lock.
    for (const ParamPtr& p : getParams())
        p->resetToDefault(info);
}

bool ParamContainer::hasStates() const
{
    ScopedLock lock(lockBlock->lock);
    return states != nullptr;
}

XmlStates& ParamContainer::getStates()
{
    ScopedLock lock(lockBlock->lock);
    // Made on first use, so a container that never keeps states carries none; hasStates asks
    // without creating them.
    if (!states)
        states = std::make_shared<XmlStates>();
    return *states;
}

void ParamContainer::pushCurrentStateAsDefault()
{
    getStates().pushDefault(*this, defaultStateName, true, false);
}

void ParamContainer::toDefaultState()
{
    // Locking the weak pointer keeps the state alive while it is read. Without a default state
    // nothing happens.
    const std::shared_ptr<XmlState> state = getStates().getDefaultState().lock();
    if (state && state->getNode())
        readState(state->getNode(), false);
}

void ParamContainer::pathChanged()
{
    {
        ScopedLock lock(lockBlock->lock);
        const std::string path = getPath();
        for (const ParamPtr& p : parameters)
            p->setPathByParent(path, std::string());
    }
    if (areParamsPublic())
        if (ParamCollection* collection = getCollection())
            collection->invalidateMap();
}

bool ParamContainer::needsToWriteStateDerived()
{
    ScopedLock lock(lockBlock->lock);
    return std::any_of(parameters.begin(), parameters.end(), [](const ParamPtr& p) { return p->needsToWriteState(); });
}

XmlNode* ParamContainer::writeStateDerived(XmlPool& pool, bool force)
{
    ScopedLock lock(lockBlock->lock);
    if (parameters.empty())
        return nullptr;
    XmlNode* element = createElement(pool);
    constexpr size_t ahead = 4;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (i + ahead < parameters.size())
            prefetchParam(parameters[i + ahead].get());
        // Written in list order, which is the order ReadIndex follows without building its table.
        parameters[i]->appendAndWrite(element, pool, force);
    }
    return element;
}

ParamContainer::ParamPtr ParamContainer::createParamForChild(const XmlNode& child)
{
    // The library's own kinds come from the factory; an element of such a kind that it cannot
    // build is ignored. The listeners build the rest (an application's own kinds).
    if (ParamUtils::canParamBeCreatedFromXmlNode(child))
        return ParamPtr(ParamUtils::createParamFromXmlNode(child));
    for (ParamContainerListener* listener : copyListeners())
        if (ParamPtr made = listener->createParamForNode(*this, child))
            return made;
    return nullptr;
}

void ParamContainer::readStateDerived(const XmlNode* node)
{
    if (!node)
        return;
    // Held for the whole read, since the index works on the list directly. The insertions below
    // take it again on the same thread.
    ScopedLock lock(lockBlock->lock);
    ReadIndex index(*this);
    // Counts the named child elements, whether or not they led to a parameter, and so gives the
    // place for new ones. With parameters A and C and children A, B, C, a parameter made for B
    // goes in at 1 and the list becomes A, B, C.
    size_t position = 0;
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const XmlAttribute* nameAttribute = child->first_attribute("name");
        if (!nameAttribute || nameAttribute->value_size() == 0)
            continue;
        // Built with the length, because the parser can be set up to leave its strings without a
        // terminating zero.
        const std::string name(nameAttribute->value(), nameAttribute->value_size());
        if (const ParamPtr param = index.find(name))
        {
            const std::string& nodeName = param->getNodeName();
            // A child of the same name but of another kind is skipped: the parameter keeps its
            // state, and no second one is created beside it.
            if (child->name_size() == nodeName.size() && std::memcmp(child->name(), nodeName.data(), nodeName.size()) == 0)
                param->readState(child, false);
        }
        else if (getXmlNodeStorage(child) == STORAGE_ALWAYS)
        {
            if (ParamPtr made = createParamForChild(*child))
            {
                // Taken after the parameter is made, since building it may call listeners, and
                // just before the insertion, so the index can tell whether its table was current.
                const uint64_t versionBefore = listVersion;
                insertParam(made, position, true);
                index.inserted(made, versionBefore);
            }
        }
        ++position;
    }
}

bool ParamContainer::isAnyChildAlwaysDirty() const
{
    ScopedLock lock(lockBlock->lock);
    // Stops at the first such parameter; an empty container gives false.
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const ParamPtr& p) { return p->getEffectivelyAlwaysDirty(); });
}

} // namespace zk
