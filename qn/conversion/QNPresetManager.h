#pragma once

// The application's preset service: turns a list of presets (named XML snapshots of an object)
// into menu items that apply them, and opens the "Manage Presets" window (one at a time) to
// save, rename, delete and choose the default. It reads and writes no files itself. Items and
// menus refer to the object and the list, which must outlive them. Message thread only.

#include "qn/conversion/QNPresetsEditor.h"
#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNView.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/style/ZKStyleSheet.h"
#include "params/xml/ZKXmlStates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qn {

// Something that makes a value from arguments.
template <typename Result, typename... Args>
class Source
{
public:
    virtual ~Source() = default;
    virtual Result produce(Args... args) = 0;
};

template <typename... Args>
class PopupSource : public Source<juce::PopupMenu, Args...>
{
};

namespace presets {

using ApplyCallback = zk::optional<std::function<void(zk::XmlCapable&, zk::XmlState&)>>;
using ViewFactory = zk::optional<PresetsEditor::ViewFactory>;

class PopupSource : public qn::PopupSource<zk::XmlCapable&, zk::XmlStates&, zk::Signal<>&, ApplyCallback,
                                           ViewFactory, const zk::StyleSheet*>
{
};

} // namespace presets

class PresetManager : public presets::PopupSource
{
public:
    using ApplyCallback = presets::ApplyCallback;
    using ViewFactory = presets::ViewFactory;

    explicit PresetManager(std::function<juce::Point<int>()> getPosition);
    ~PresetManager() override;

    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // "Presets", a separator, the presets (the default first), a separator when there are any,
    // "Manage..." and "Save". The close signal destroys the window open for the object.
    juce::PopupMenu produce(zk::XmlCapable& object, zk::XmlStates& presetList, zk::Signal<>& closeSignal,
                            ApplyCallback applyCallback, ViewFactory viewFactory,
                            const zk::StyleSheet* styleSheet) override;

    // Enabled when the list holds a preset other than the default (or any, with includeDefault).
    popup::Button createManageButton(zk::XmlCapable& object, zk::XmlStates& presetList, ViewFactory viewFactory,
                                     const zk::StyleSheet* styleSheet, bool includeDefault,
                                     std::function<void()> onDone);
    // Opens the save form; onSaved gets the name saved.
    popup::Button createSaveManageButton(zk::XmlCapable& object, zk::XmlStates& presetList, ViewFactory viewFactory,
                                         const zk::StyleSheet* styleSheet, bool includeDefault,
                                         std::function<void(const std::string&)> onSaved);
    // One entry per preset; a preset gone by the time of the click is ignored.
    popup::ItemList createPresetPopupItems(zk::XmlStates& presetList, bool includeDefault,
                                           std::function<void(zk::XmlState&)> onChoose,
                                           std::function<bool(zk::XmlState&)> isTicked, ViewFactory viewFactory,
                                           const zk::StyleSheet* styleSheet);

    // The window open for the object, if any.
    PresetsEditor* getEditor(zk::XmlCapable& object) const;
    size_t getNumEditors() const { return editors.size(); }

private:
    void openEditor(zk::XmlCapable& object, zk::XmlStates& presetList, std::function<void(const std::string&)> onDone,
                    bool includeDefault, ViewFactory viewFactory, const zk::StyleSheet* styleSheet, bool saveMode);

    std::function<juce::Point<int>()> getPosition;
    std::map<zk::XmlCapable*, std::unique_ptr<PresetsEditor>> editors;
    zk::Observer<PresetManager> observer{ this };
};

} // namespace qn
