#pragma once

// Free functions over a list of presets (named XML snapshots of one object): the display order,
// saving an object under a name or as the default, putting a ready snapshot back under a name,
// and reading a stored preset into an object. Message thread only, like the lists they serve.

#include "core/xml/ZKXmlCapable.h"
#include "params/xml/ZKXmlStates.h"

#include <deque>
#include <memory>
#include <string>

namespace qn {

// The presets but the default and any named exactly "Default", by name ignoring case (a proper
// prefix first; names equal but for case in byte order, so the order is stable). With the flag
// the default comes first, or without one the state named "Default".
std::deque<zk::XmlState*> sortPresetStates(zk::XmlStates& presets, bool defaultFirst);

// Removes every state of the name, then pushes the object's current state under it.
void savePresetState(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name);
void saveDefaultPresetState(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name);
// Removes every other state of the name, then adds the snapshot under it.
void replacePresetState(std::shared_ptr<zk::XmlState> state, zk::XmlStates& presets, const std::string& name);
void replaceDefaultPresetState(std::shared_ptr<zk::XmlState> state, zk::XmlStates& presets,
                               const std::string& name);

// The object reads the state's element, when it has one.
void applyPresetState(zk::XmlCapable& object, const zk::XmlState& state);
// False, the object untouched, when the list has no such state.
bool applyPresetByName(zk::XmlCapable& object, zk::XmlStates& presets, const std::string& name);
bool applyDefaultPreset(zk::XmlCapable& object, zk::XmlStates& presets);

// A name the user typed, made fit to name a preset file: control characters (NUL included) and
// the characters file paths forbid are removed, so nothing is left of "." or "..", and the file
// never leaves its folder. May be empty.
std::string cleanPresetName(const std::string& typed);

} // namespace qn
