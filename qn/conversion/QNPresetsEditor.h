#pragma once

// The "Manage Presets" window of one preset list and the object whose state the presets hold:
// rows are renamed, deleted and made the default on a working copy, and in the save form the
// object's current state is saved under a typed name. Nothing reaches the list before the
// window's "Save"; "Cancel" or the close button leave the list as it was.
//
// The commit is a message-thread task queued by "Save" that owns a copy of what it needs (the
// working copy, a snapshot of the object's state, the text): it completes even when the editor
// is destroyed before it runs (the preset manager destroys it when the next window opens), and
// the list (whose signals write preset files and update views) changes on the message thread
// only. The list must outlive the queued commit. The finishing callback runs after the commit,
// with the name actually saved, only when something was saved and the editor still exists.
// Message thread only.

#include "qn/conversion/QNPresetManagerComponent.h"
#include "qn/widgets/QNPresetListItemComponent.h"
#include "qn/widgets/QNView.h"
#include "qn/widgets/QNWindow.h"

#include "core/ZKOptional.h"
#include "core/signals/ZKObserver.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/style/ZKStyleSheet.h"
#include "params/xml/ZKXmlStates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class PresetsEditor : public zk::TaskHandle
{
public:
    using ViewFactory = std::function<std::unique_ptr<View>(const zk::StyleSheet*, const zk::XmlState&)>;

    struct Entry
    {
        bool isDefault = false;
        bool removed = false;
        std::string name;
        zk::XmlState* state = nullptr; // as found when the editor was made; not owned
        int32_t id = 0;                // the preset's id, by which the commit finds it
    };

    // Lists the presets in display order (the default first with defaultFirst, else left out);
    // a preset named "Default" is never listed. Opens nothing.
    PresetsEditor(zk::XmlStates& store, zk::XmlCapable& target, std::function<void(const std::string&)> onSaved,
                  bool defaultFirst, zk::optional<ViewFactory> previewFactory, const zk::StyleSheet* styleSheet);
    ~PresetsEditor();

    PresetsEditor(const PresetsEditor&) = delete;
    PresetsEditor& operator=(const PresetsEditor&) = delete;

    // Opens the window centred on the point, modal; the save form with saveMode.
    void showView(juce::Point<int> position, bool saveMode);
    void fillView(PresetManagerComponent& component);
    // The window's "Save": queues the commit, then closes the window.
    void onSave(const std::string& text);
    // The row's menu, shown at the pointer.
    void onPresetRightClicked(PresetListItemComponent& row, zk::XmlState& state);
    // "Set as Default" when offered, then "Show in Finder".
    juce::PopupMenu createRowMenu(zk::XmlState& state);
    void onDefaultSelected(zk::XmlState& state);
    void onRemove(uint64_t key);
    // A name that cleans to nothing (or to the reserved "Default") keeps the old one.
    void onRename(uint64_t key, const std::string& text);
    void closeView();

    const std::map<unsigned long, Entry>& getEntries() const { return entries; }
    bool isOpen() const { return window != nullptr; }
    std::shared_ptr<Window> getWindow() const { return window ? window->first : nullptr; }
    std::shared_ptr<PresetManagerComponent> getComponent() const;
    bool offersSetAsDefault() const { return offerSetAsDefault; }

private:
    struct Commit;

    zk::optional<ViewFactory> previewFactory;
    const zk::StyleSheet* styleSheet;
    bool offerSetAsDefault;
    std::function<void(const std::string&)> onSaved;
    std::unique_ptr<zk::XmlDocument> previewDocument;
    std::unique_ptr<zk::XmlState> previewState;
    std::unique_ptr<std::pair<std::shared_ptr<Window>, std::weak_ptr<PresetManagerComponent>>> window;
    zk::XmlStates& store;
    zk::XmlCapable& target;
    std::map<unsigned long, Entry> entries;
    // Lets a queued commit find out whether the editor still exists.
    std::shared_ptr<PresetsEditor*> self;
    zk::Observer<PresetsEditor> observer{ this };
};

} // namespace qn
