/*
 * Presets live in a zk::XmlStates list, and these functions order it, store into it and read from
 * it. Storing first clears the name and then pushes, so an earlier preset of that name does not
 * stay beside the new one. Applying locks the list's weak pointer and hands the state's node to
 * the object. The by-name and default variants report a failed lookup as false.
 */
#include "qn/widgets/QNPresetStates.h"

#include "core/text/ZKStringUtils.h"

#include <algorithm>
#include <cctype>

namespace qn {

namespace {

// Character by character in lower case; a proper prefix first.
bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    // "Bass" against "bass 2" matches over the common 4 characters, so the lengths 4 and 6 decide
    // and "Bass" comes first.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
    {
        // std::tolower is undefined for negative values other than EOF, which a signed char above
        // 0x7f would give.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

void removeAllNamed(zk::XmlStates& presets, const std::string& name)
{
    while (presets.removeStateByName(name))
    {
    }
}

void removeOthersNamed(zk::XmlStates& presets, const std::string& name, const zk::XmlState* kept)
{
    // Runs from the back so that a removal does not shift the entries still to be visited; with an
    // empty list the body is not entered.
    for (size_t i = presets.getNumStates(true); i-- > 0;)
    {
        const std::shared_ptr<zk::XmlState> state = presets.getState(i).lock();
        if (state && state.get() != kept && state->getName() == name)
            presets.removeStateById(state->getUniqueId());
    }
}

} // namespace

std::deque<zk::XmlState*> sortPresetStates(zk::XmlStates& presets, bool defaultFirst)
{
    // The result holds plain pointers and owns nothing: they are good only while the states
    // themselves live, so don't keep them across changes to the list.
    std::deque<zk::XmlState*> sorted;
    zk::XmlState* namedDefault = nullptr;
    for (size_t i = 0; i < presets.getNumStates(true); ++i)
    {
        const std::shared_ptr<zk::XmlState> state = presets.getState(i).lock();
        if (!state || presets.isDefault(*state))
            continue;
        if (state->getName() == zk::XmlStates::factory_default_name)
        {
            if (!namedDefault)
                namedDefault = state.get();
            continue;
        }
        sorted.push_back(state.get());
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const zk::XmlState* a, const zk::XmlState* b) {
        if (lessIgnoringCase(a->getName(), b->getName()))
            return true;
        // Both directions are tested to detect a tie. "bass" and "Bass" tie here, and byte order
        // then puts "Bass" first.
        if (lessIgnoringCase(b->getName(), a->getName()))
            return false;
        return a->getName() < b->getName();
    });
    if (defaultFirst)
    {
        if (const std::shared_ptr<zk::XmlState> state = presets.getDefaultState().lock())
            sorted.push_front(state.get());
        else if (namedDefault)
            sorted.push_front(namedDefault);
    }
    return sorted;
}

void savePresetState(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name)
{
    removeAllNamed(presets, name);
    presets.pushState(object, name, true, true);
}

void saveDefaultPresetState(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name)
{
    removeAllNamed(presets, name);
    presets.pushDefault(object, name, true, true);
}

void replacePresetState(std::shared_ptr<zk::XmlState> state, zk::XmlStates& presets, const std::string& name)
{
    if (!state)
        return;
    // States are compared by address, so a snapshot that is already in the list survives the
    // clearing.
    removeOthersNamed(presets, name, state.get());
    presets.pushState(std::move(state), name);
}

void replaceDefaultPresetState(std::shared_ptr<zk::XmlState> state, zk::XmlStates& presets,
                               const std::string& name)
{
    if (!state)
        return;
    removeOthersNamed(presets, name, state.get());
    presets.pushDefault(std::move(state), name);
}

void applyPresetState(zk::XmlCapable& object, const zk::XmlState& state)
{
    if (const zk::XmlNode* node = state.getNode())
        object.readState(node, false);
}

bool applyPresetByName(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name)
{
    // The locked pointer keeps the state alive until the object has finished reading it.
    const std::shared_ptr<zk::XmlState> state = presets.getStateByName(name).lock();
    if (!state)
        return false;
    applyPresetState(object, *state);
    return true;
}

bool applyDefaultPreset(zk::XmlCapable& object, zk::XmlStates& presets)
{
    const std::shared_ptr<zk::XmlState> state = presets.getDefaultState().lock();
    if (!state)
        return false;
    applyPresetState(object, *state);
    return true;
}

std::string cleanPresetName(const std::string& typed)
{
    std::string name;
    name.reserve(typed.size());
    for (const char c : typed)
    {
        // As a signed char, bytes from 0x80 up would be negative and fall under the 0x20 test;
        // unsigned, the bytes of multi-byte UTF-8 characters are kept.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        name.push_back(c);
    }
    zk::stringStripInvalidFilePathCharacters(name);
    return name;
}

} // namespace qn
