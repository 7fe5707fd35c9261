/*
 * Keeps renames, deletions and the default mark as edits in entries and writes them to the preset
 * store in one queued Commit. The constructor copies the store's presets into entries, showView
 * builds rows from them, and the row signals lead back to onRename, onRemove and
 * onDefaultSelected, which change the copy. onSave packs the copy, the text and a snapshot of the
 * target into a Commit and closes the window. Presets are looked up again by id, because the store
 * can change while the window is open.
 */
#include "qn/conversion/QNPresetsEditor.h"

#include "qn/widgets/QNPopupItems.h"
#include "qn/widgets/QNPopupMenuBuilding.h"
#include "qn/widgets/QNPresetStates.h"

#include "core/ZKOwnedPtr.h"
#include "core/tasks/ZKTask.h"

#include <algorithm>

namespace qn {

namespace {

const std::string untitledBase = "Untitled";

} // namespace

// What the queued commit needs, owned by it.
struct PresetsEditor::Commit
{
    std::vector<Entry> entries; // in key order
    std::string text;
    // The target's state when "Save" was pressed, in the list's pool (which only grows while the
    // list lives); empty when nothing is to be saved.
    std::shared_ptr<zk::XmlState> snapshot;
    zk::XmlStates* store = nullptr;
    // Locks to null once the editor's destructor has reset self; the store is still changed then,
    // but onSaved is not called.
    std::weak_ptr<PresetsEditor*> editor;

    void applyEdits() const;
    void run() const;
};

void PresetsEditor::Commit::applyEdits() const
{
    zk::XmlStates& list = *store;
    // Read before the loop, which may pass the default mark to another preset; the check after the
    // loop needs to know who had it first.
    const std::shared_ptr<zk::XmlState> earlierDefault = list.getDefaultState().lock();
    std::vector<int32_t> removals;
    for (const Entry& entry : entries)
    {
        // Held for the whole step: the state is taken out of the list and put back below, and this
        // pointer keeps it alive in between. A preset that has left the list since the window
        // opened gives null, and its edits are dropped.
        const std::shared_ptr<zk::XmlState> state = list.getStateById(entry.id).lock();
        if (!state)
            continue;
        if (entry.removed)
        {
            removals.push_back(entry.id);
            continue;
        }
        // An entry that agrees with the list is left alone. Moving the default from A to B changes
        // two entries, so A is put back as an ordinary preset and B as the default, although
        // neither name changed.
        if (state->getName() == entry.name && list.isDefault(*state) == entry.isDefault)
            continue;
        // Taken out by id, not by name: another preset may share the name.
        list.removeStateById(entry.id);
        state->setName(entry.name, true);
        if (entry.isDefault)
            replaceDefaultPresetState(state, list, entry.name);
        else
            replacePresetState(state, list, entry.name);
    }
    // A default that no entry stood for (the list left it out) and that lost its mark is put back
    // as an ordinary preset, so that its file no longer says it is the default.
    if (earlierDefault && list.hasDefault() && !list.isDefault(*earlierDefault) &&
        list.getStateById(earlierDefault->getUniqueId()).lock())
    {
        list.removeStateById(earlierDefault->getUniqueId());
        replacePresetState(earlierDefault, list, earlierDefault->getName());
    }
    // Deleted presets stay in the list up to here, so a former default that was deleted too still
    // passes the check above before it goes.
    for (const int32_t id : removals)
        list.removeStateById(id);
}

// The edits have to come before the save. If "Pad" was renamed to "Pad 2" and the text is "Pad",
// the renamed preset already has its new name when the loop below removes everything called "Pad",
// and so it survives.
void PresetsEditor::Commit::run() const
{
    applyEdits();
    // Confirmed without a name: only the edits.
    if (text.empty() || !snapshot)
        return;
    zk::XmlStates& list = *store;
    // Text that is not empty can still clean to nothing; the preset then gets a new unique name
    // built on untitledBase.
    std::string name = cleanPresetName(text);
    if (name.empty())
        name = list.getNewUniqueNameForState(untitledBase);
    // The reserved name cancels the save and the callback, but the edits above stay applied.
    if (name == zk::XmlStates::factory_default_name)
        return;
    // Asked before the loop below, which may remove the default itself and so change the answer.
    const bool asDefault = list.isDefaultName(name);
    // Several presets may share the name, so removal repeats until none is found.
    while (list.removeStateByName(name))
    {
    }
    snapshot->setName(name, true);
    snapshot->setDirty(true);
    if (asDefault)
        list.pushDefault(snapshot, name);
    else
        list.pushState(snapshot, name);
    // Comes last, so the callback finds the preset already in the list. It gets the cleaned or
    // generated name, which may differ from the typed text.
    if (const std::shared_ptr<PresetsEditor*> owner = editor.lock())
        if ((*owner)->onSaved)
            (*owner)->onSaved(name);
}

PresetsEditor::PresetsEditor(zk::XmlStates& presetStore, zk::XmlCapable& presetTarget,
                             std::function<void(const std::string&)> saved, bool defaultFirst,
                             zk::optional<ViewFactory> factory, const zk::StyleSheet* sheet)
    : previewFactory(std::move(factory)), styleSheet(sheet), offerSetAsDefault(defaultFirst),
      onSaved(std::move(saved)), store(presetStore), target(presetTarget),
      self(std::make_shared<PresetsEditor*>(this))
{
    // Counts listed presets only: A, "Default", B give A key 0 and B key 1. The map's order is
    // therefore the display order.
    unsigned long key = 0;
    for (zk::XmlState* state : sortPresetStates(store, defaultFirst))
    {
        if (state->getName() == zk::XmlStates::factory_default_name)
            continue;
        Entry entry;
        entry.isDefault = store.isDefault(*state);
        entry.name = state->getName();
        entry.state = state;
        entry.id = state->getUniqueId();
        entries[key++] = entry;
    }
}

PresetsEditor::~PresetsEditor()
{
    // The refresh task and the subscriptions go first, while every member they reach exists.
    stop(false);
    // From here on the weak pointers in queued commits and open row menus lock to null.
    self.reset();
    observer.clear();
    closeView();
}

std::shared_ptr<PresetManagerComponent> PresetsEditor::getComponent() const
{
    return window ? window->second.lock() : nullptr;
}

void PresetsEditor::showView(juce::Point<int> position, bool saveMode)
{
    zk::owned_ptr<PresetManagerComponent> component = zk::make_owned<PresetManagerComponent>();
    fillView(*component);

    observer.when(component->cancelClicked).call([this] { closeView(); }).onThread(zk::TTM_MESSAGE);
    observer.when(component->saveClicked).call([this](std::string text) { onSave(text); }).onThread(zk::TTM_MESSAGE);

    if (saveMode)
    {
        std::unique_ptr<View> preview;
        if (previewFactory && *previewFactory)
        {
            previewDocument = std::make_unique<zk::XmlDocument>();
            zk::XmlNode* node = target.writeState(*previewDocument, true);
            previewState = std::make_unique<zk::XmlState>(node, "Preview");
            preview = (*previewFactory)(styleSheet, *previewState);
        }
        // Called without a preview too, since this call is what switches the component to save
        // mode.
        component->setPreview(std::move(preview));
    }
    if (const zk::optional<style::ViewSize> size = component->desiredSize.get())
        component->setSize(size->width, size->height);

    auto newWindow = std::make_shared<Window>("Manage Presets", component, true, true);
    // The focus handlers hold the component weakly, so they neither prolong its life nor touch it
    // once it is gone.
    const std::weak_ptr<PresetManagerComponent> weakComponent = component;
    if (saveMode)
    {
        observer.when(newWindow->getFocusGainedSignal())
            .call([weakComponent](juce::Component::FocusChangeType) {
                if (const auto live = weakComponent.lock())
                    live->grabKeyboardFocus();
            })
            .onThread(zk::TTM_MESSAGE);
        observer.when(newWindow->getShownSignal())
            .call([weakComponent] {
                if (const auto live = weakComponent.lock())
                    live->focusNameField();
            })
            .onThread(zk::TTM_MESSAGE);
    }
    observer.when(newWindow->getCloseButtonSignal()).call([this] { closeView(); }).onThread(zk::TTM_MESSAGE);

    // Ends the modal state of a window left from an earlier call before the member is overwritten.
    closeView();
    window = std::make_unique<std::pair<std::shared_ptr<Window>, std::weak_ptr<PresetManagerComponent>>>(
        newWindow, weakComponent);

    newWindow->setCentrePosition(position);
    newWindow->setVisible(true);
    newWindow->toFront(true);
    // The last argument tells JUCE not to delete the window when it is dismissed; the shared
    // pointer owns it.
    newWindow->enterModalState(true, nullptr, false);
}

void PresetsEditor::fillView(PresetManagerComponent& component)
{
    component.clearItems();
    for (const auto& [key, entry] : entries)
    {
        // The preset as the list holds it now: one gone since is not shown.
        const std::shared_ptr<zk::XmlState> state = entry.removed ? nullptr : store.getStateById(entry.id).lock();
        if (!state)
            continue;
        std::unique_ptr<View> preview;
        if (previewFactory && *previewFactory)
            preview = (*previewFactory)(styleSheet, *state);
        // Shows the working name, which differs from the state's own name after a rename until the
        // commit runs.
        auto row = std::make_shared<PresetListItemComponent>(entry.name, std::move(preview), !entry.isDefault);
        PresetListItemComponent* rowPointer = row.get();
        const int32_t id = entry.id;
        const unsigned long rowKey = key;
        observer.when(row->rightClicked).call([this, rowPointer, id] {
            if (const std::shared_ptr<zk::XmlState> live = store.getStateById(id).lock())
                onPresetRightClicked(*rowPointer, *live);
        });
        observer.when(row->nameEdited).call([this, rowKey](const std::string& text) { onRename(rowKey, text); });
        observer.when(row->deleteClicked).call([this, rowKey] { onRemove(rowKey); }).onThread(zk::TTM_MESSAGE);
        component.addItem(key, std::move(row));
    }
}

juce::PopupMenu PresetsEditor::createRowMenu(zk::XmlState& state)
{
    // The entries act only while the editor exists and the preset is still in the list.
    const std::weak_ptr<PresetsEditor*> editor = self;
    const int32_t id = state.getUniqueId();
    zk::XmlStates* list = &store;
    popup::Button showFile("Show in Finder", [editor, list, id] {
        if (!editor.lock())
            return;
        if (const std::shared_ptr<zk::XmlState> live = list->getStateById(id).lock())
            list->stateNotified(*live);
    });
    if (!offerSetAsDefault)
        return popup::createPopupMenu(showFile);
    popup::Button setDefault("Set as Default", [editor, list, id] {
        const std::shared_ptr<PresetsEditor*> owner = editor.lock();
        if (!owner)
            return;
        if (const std::shared_ptr<zk::XmlState> live = list->getStateById(id).lock())
            (*owner)->onDefaultSelected(*live);
    });
    return popup::createPopupMenu(setDefault, showFile);
}

void PresetsEditor::onPresetRightClicked(PresetListItemComponent&, zk::XmlState& state)
{
    // Shown without a nested loop: the editor may go while the menu is open.
    createRowMenu(state).showMenuAsync(juce::PopupMenu::Options());
}

// Leaves the mark on the entry with this id alone and rebuilds the rows in a task. If the window
// has closed by then, getComponent gives null and the task does nothing.
void PresetsEditor::onDefaultSelected(zk::XmlState& state)
{
    for (auto& [key, entry] : entries)
        entry.isDefault = entry.id == state.getUniqueId();
    start(
        zk::TTM_MESSAGE, zk::TaskPriority(0),
        [this] {
            if (const std::shared_ptr<PresetManagerComponent> component = getComponent())
                fillView(*component);
        },
        true);
}

void PresetsEditor::onRemove(uint64_t key)
{
    // Marked rather than erased: applyEdits needs the id to find the preset it must remove.
    entries[static_cast<unsigned long>(key)].removed = true;
    if (const std::shared_ptr<PresetManagerComponent> component = getComponent())
        component->removeItem(static_cast<unsigned long>(key));
}

void PresetsEditor::onRename(uint64_t key, const std::string& text)
{
    const std::string name = cleanPresetName(text);
    if (name.empty() || name == zk::XmlStates::factory_default_name)
        return;
    const auto it = entries.find(static_cast<unsigned long>(key));
    if (it != entries.end())
        it->second.name = name;
}

void PresetsEditor::onSave(const std::string& text)
{
    auto commit = std::make_shared<Commit>();
    for (const auto& [key, entry] : entries)
        commit->entries.push_back(entry);
    commit->text = text;
    commit->store = &store;
    commit->editor = self;
    // Written now, so changes made to the target after the click are not saved. With no text run()
    // saves nothing, so no snapshot is taken; otherwise the state gets its name there.
    if (!text.empty())
        if (zk::XmlNode* node = target.writeState(store.getPool(), true))
            commit->snapshot = std::make_shared<zk::XmlState>(node, std::string());
    zk::MessageThread::executeAsync([commit] { commit->run(); }, false, zk::TaskPriority(0));
    closeView();
}

void PresetsEditor::closeView()
{
    if (!window)
        return;
    // The member is cleared before the modal state ends, so a nested call returns at the check
    // above and isOpen() is already false. The local pointer keeps the window alive for the last
    // call.
    const std::shared_ptr<Window> open = window->first;
    window.reset();
    if (open)
        open->exitModalState(0);
}

} // namespace qn
