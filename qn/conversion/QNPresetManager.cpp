/*
 * Turns a preset list into menu entries and opens the editor window behind the "Manage..." and
 * "Save" entries. The entries act later than they are built, so their actions hold raw pointers to
 * the object and the list, and a preset is looked up afresh on the click. A chosen preset goes to
 * the caller's callback, or straight onto the object when there is none. Both window entries end
 * in openEditor, which keeps a single editor in the map under the address of its object.
 */
#include "qn/conversion/QNPresetManager.h"

#include "qn/widgets/QNPopupMenuFactory.h"
#include "qn/widgets/QNPresetStates.h"

#include <utility>

namespace qn {

namespace {

// The entry of one preset: a view of it with a factory, else its name; the action looks the
// preset up by name when it runs.
popup::Entry presetEntry(zk::XmlStates& list, zk::XmlState& state, const PresetManager::ViewFactory& viewFactory,
                         const zk::StyleSheet* styleSheet, std::function<void(zk::XmlState&)> onChoose, bool ticked)
{
    // A copy of the name, as the state may be gone or renamed by the time of the click. If no
    // preset bears the name then, the click does nothing.
    const std::string name = state.getName();
    zk::XmlStates* presets = &list;
    auto action = [presets, name, onChoose = std::move(onChoose)] {
        // The shared pointer keeps the preset alive while onChoose runs, even if that call takes
        // it out of the list.
        if (const std::shared_ptr<zk::XmlState> live = presets->getStateByName(name).lock())
            onChoose(*live);
    };
    // Two tests: the optional must hold a function, and that function must not be empty, since
    // calling an empty std::function throws.
    if (viewFactory && *viewFactory)
    {
        // The view finds its preset by id and holds it weakly, so an open menu does not keep a
        // deleted preset alive; the view is then null.
        const std::weak_ptr<zk::XmlState> weak = list.getStateById(state.getUniqueId());
        PresetsEditor::ViewFactory factory = *viewFactory;
        popup::CustomClickable item(
            name,
            [weak, factory, styleSheet]() -> std::unique_ptr<View> {
                const std::shared_ptr<zk::XmlState> live = weak.lock();
                return live ? factory(styleSheet, *live) : nullptr;
            },
            action);
        item.ticked(ticked);
        return item;
    }
    popup::Button item(name, action);
    item.ticked(ticked);
    return item;
}

} // namespace

PresetManager::PresetManager(std::function<juce::Point<int>()> position) : getPosition(std::move(position)) {}

PresetManager::~PresetManager()
{
    // Connections go first: their lambda erases from editors, which must not happen while that map
    // is being emptied.
    observer.clear();
    editors.clear();
}

juce::PopupMenu PresetManager::produce(zk::XmlCapable& object, zk::XmlStates& presetList, zk::Signal<>& closeSignal,
                                       ApplyCallback applyCallback, ViewFactory viewFactory,
                                       const zk::StyleSheet* styleSheet)
{
    zk::XmlCapable* target = &object;
    // The pointer serves only as a key here, and erasing a key with no window does nothing.
    observer.when(closeSignal).call([this, target] { editors.erase(target); });

    juce::PopupMenu menu;
    popup::Heading("Presets").addTo(menu);
    popup::Separator().addTo(menu);
    // Holds its own copy of the callback, because the entries run it after produce has returned.
    auto onChoose = [target, applyCallback](zk::XmlState& state) {
        if (applyCallback && *applyCallback)
            (*applyCallback)(*target, state);
        else
            applyPresetState(*target, state);
    };
    for (zk::XmlState* state : sortPresetStates(presetList, true))
        PopupMenuFactory::addItem(menu, presetEntry(presetList, *state, viewFactory, styleSheet, onChoose, false));
    // With an empty list this separator would directly follow the one under the heading.
    if (presetList.getNumStates(true) > 0)
        popup::Separator().addTo(menu);
    // The default is listed above but not counted here: a list of the default alone leaves
    // "Manage..." disabled.
    createManageButton(object, presetList, viewFactory, styleSheet, false, [] {}).addTo(menu);
    createSaveManageButton(object, presetList, viewFactory, styleSheet, false, [](const std::string&) {}).addTo(menu);
    return menu;
}

popup::Button PresetManager::createManageButton(zk::XmlCapable& object, zk::XmlStates& presetList,
                                                ViewFactory viewFactory, const zk::StyleSheet* styleSheet,
                                                bool includeDefault, std::function<void()> onDone)
{
    zk::XmlCapable* target = &object;
    zk::XmlStates* list = &presetList;
    // The action captures this, so the manager too must outlive the menu.
    popup::Button item("Manage...", [this, target, list, viewFactory, styleSheet, includeDefault, onDone] {
        openEditor(
            *target, *list,
            [onDone](const std::string&) {
                if (onDone)
                    onDone();
            },
            includeDefault, viewFactory, styleSheet, false);
    });
    // Decided once, when the item is built. With only the default in the list, includeDefault true
    // gives 1 > 0 and enables the item; false leaves it disabled.
    const bool enabled =
        (includeDefault && presetList.getNumStates(true) > 0) || !presetList.hasNoneOrDefaultStateOnly();
    item.enabled(enabled);
    return item;
}

popup::Button PresetManager::createSaveManageButton(zk::XmlCapable& object, zk::XmlStates& presetList,
                                                    ViewFactory viewFactory, const zk::StyleSheet* styleSheet,
                                                    bool includeDefault,
                                                    std::function<void(const std::string&)> onSaved)
{
    zk::XmlCapable* target = &object;
    zk::XmlStates* list = &presetList;
    // No enabled test here: a first preset can be saved into an empty list.
    return popup::Button("Save", [this, target, list, viewFactory, styleSheet, includeDefault, onSaved] {
        openEditor(*target, *list, onSaved, includeDefault, viewFactory, styleSheet, true);
    });
}

popup::ItemList PresetManager::createPresetPopupItems(zk::XmlStates& presetList, bool includeDefault,
                                                      std::function<void(zk::XmlState&)> onChoose,
                                                      std::function<bool(zk::XmlState&)> isTicked,
                                                      ViewFactory viewFactory, const zk::StyleSheet* styleSheet)
{
    popup::ItemList items;
    // Ticks are worked out now and do not follow later changes; without isTicked no entry is
    // ticked.
    for (zk::XmlState* state : sortPresetStates(presetList, includeDefault))
        items.push_back(presetEntry(presetList, *state, viewFactory, styleSheet, onChoose,
                                    isTicked ? isTicked(*state) : false));
    return items;
}

PresetsEditor* PresetManager::getEditor(zk::XmlCapable& object) const
{
    // The map keeps ownership: the pointer dies with the next openEditor or the object's close
    // signal.
    const auto it = editors.find(&object);
    return it == editors.end() ? nullptr : it->second.get();
}

void PresetManager::openEditor(zk::XmlCapable& object, zk::XmlStates& presetList,
                               std::function<void(const std::string&)> onDone, bool includeDefault,
                               ViewFactory viewFactory, const zk::StyleSheet* styleSheet, bool saveMode)
{
    const juce::Point<int> point = getPosition ? getPosition() : juce::Point<int>();
    // Whatever object it belongs to, the previous window is destroyed before the new one is built.
    editors.clear();
    auto editor = std::make_unique<PresetsEditor>(presetList, object, std::move(onDone), includeDefault,
                                                  std::move(viewFactory), styleSheet);
    // Taken before the move, which empties the local pointer but leaves the editor itself where it
    // is.
    PresetsEditor& shown = *editor;
    editors[&object] = std::move(editor);
    shown.showView(point, saveMode);
}

} // namespace qn
