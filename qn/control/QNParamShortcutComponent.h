#pragma once

// The shortcut overlays of parameter widgets: while the user maps a shortcut type, every widget
// that accepts it is covered by a translucent overlay showing its shortcuts as buttons; the
// controller keeps the overlays in step with the managers and the selection. Message thread only.
#include "qn/control/QNShortcutCollection.h"
#include "qn/control/QNShortcutManagerBroadcaster.h"
#include "qn/control/ZKSubtarget.h"
#include "params/parameters/ZKParamBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qn {

class MultipleShortcutComponent;
class ParamShortcutComponent;
class ParamShortcutComponentContainer;
class ShortcutContextDefiner;
class ShortcutMappingInfo;

class ParamShortcutComponentController : public ShortcutManagerListener
{
public:
    // Creates the process-wide controller with the mapping info when none exists.
    static std::shared_ptr<ParamShortcutComponentController> getInstance(ShortcutMappingInfo* mappingInfo);
    // The controller when one exists; never creates it.
    static std::shared_ptr<ParamShortcutComponentController> getInstanceIfExists();
    static void deleteInstance();

    explicit ParamShortcutComponentController(ShortcutMappingInfo* mappingInfo);
    ~ParamShortcutComponentController() override;
    ParamShortcutComponentController(const ParamShortcutComponentController&) = delete;
    ParamShortcutComponentController& operator=(const ParamShortcutComponentController&) = delete;

    ShortcutMappingInfo* getMappingInfo() const { return mappingInfo; }
    int getMappingMode() const { return mode; }
    bool isMappingModeOn() const { return mode != 0; }

    void addContainer(ParamShortcutComponentContainer& container) { containers.insert(&container); }
    void removeContainer(ParamShortcutComponentContainer& container) { containers.erase(&container); }
    bool hasContainer(const ParamShortcutComponentContainer& container) const
    {
        return containers.count(const_cast<ParamShortcutComponentContainer*>(&container)) != 0;
    }
    void addOverlay(ParamShortcutComponent& overlay) { overlays.insert(&overlay); }
    void removeOverlay(ParamShortcutComponent& overlay) { overlays.erase(&overlay); }

    void indexOverlay(ParamShortcutComponent& overlay);
    // Every entry of the overlay, whatever target it was entered under.
    void unindexOverlay(ParamShortcutComponent& overlay);
    void refreshOverlay(ParamShortcutComponent& overlay);
    std::set<ParamShortcutComponent*> overlaysFor(const ShortcutTarget& target) const;
    size_t getIndexSize() const { return targetIndex.size(); }
    // The path texts of every overlay's parameter in all its translations.
    std::set<std::string> collectOverlayPaths() const;

    // The overlay's own target: its parameter's path in its translation type, its subtarget.
    static ShortcutTarget targetOf(const ParamShortcutComponent& overlay);

    void mappingModeChanged(int mode) override;
    void selectionChanged() override { update(); }
    void shortcutsAdded(int, const ShortcutSet&) override { update(); }
    void shortcutsRemoved(int, const ShortcutSet&) override { update(); }
    void oscSendOptionChanged(int, int) override { update(); }
    void shortcutsChanged(int type, const ShortcutSet& shortcuts) override;
    void descriptionsChanged(int type) override;
    void shortcutPathsChanged(int type, const ShortcutPathChanges& changes) override;
    void shortcutSubtargetsChanged(int type, const ShortcutSubtargetChanges& changes) override;

private:
    void snapshot();
    // The incremental update shared by the selection, add, remove and send-option callbacks.
    void update();
    void selectAndDeselect(std::set<ParamShortcutComponent*>& touched);
    // Moves each shortcut's button from the overlays of its old target to those of its new one.
    void retarget(const std::vector<std::pair<ShortcutTarget, std::shared_ptr<Shortcut>>>& moves);
    static void refreshButtons(const std::set<ParamShortcutComponent*>& touched);

    ShortcutMappingInfo* mappingInfo;
    ShortcutSet previousShortcuts;
    ShortcutSet shortcuts;
    ShortcutSet previousSelection;
    ShortcutSet selection;
    // Keyed by canonical path text and filtered with ShortcutTarget::matches: its less is no
    // strict weak order once widget and shortcut targets meet in one map.
    std::multimap<std::string, std::pair<ShortcutTarget, std::shared_ptr<Shortcut>>> shortcutByTarget;
    std::set<ParamShortcutComponent*> overlays;
    std::set<ParamShortcutComponentContainer*> containers;
    std::multimap<std::string, std::pair<ShortcutTarget, ParamShortcutComponent*>> targetIndex;
    int mode = 0;
    int previousMode = 0;
};

class ParamShortcutComponent : public juce::Component
{
public:
    // Shows a menu and returns the chosen item id, 0 when dismissed. JUCE's synchronous menu
    // unless replaced; tests choose an item without opening one.
    using MenuRunner = std::function<int(const juce::PopupMenu& menu)>;
    static void setMenuRunner(MenuRunner runner);

    ParamShortcutComponent(std::shared_ptr<ParamShortcutComponentController> controller, int shortcutTypes,
                           int translationType, int allowedTranslationTypes);
    ~ParamShortcutComponent() override;

    void setParam(std::shared_ptr<zk::ParamBase> newParam, const zk::ComponentSubtarget& newSubtarget);
    const std::shared_ptr<zk::ParamBase>& getParam() const { return param; }
    const zk::ComponentSubtarget& getSubtarget() const { return subtarget; }

    void setShortcutTypes(int mask) { shortcutTypes = mask; }
    int getShortcutTypes() const { return shortcutTypes; }
    int getTranslationType(bool useCurrentContext) const;
    int getAllowedTranslationTypes() const;

    void setBorderInsets(int left, int top, int right, int bottom);
    juce::BorderSize<int> getBorderInsets() const { return insets; }
    // The parent's bounds shrunk by the insets.
    void updatePosition();

    void setMappingMode(int mode);
    juce::Colour getColour() const { return colour; }
    static juce::Colour colourForMode(int mode, juce::Colour otherwise);

    void selectShortcut(const std::shared_ptr<Shortcut>& shortcut);
    void deselectShortcut(const std::shared_ptr<Shortcut>& shortcut);
    void selectForMapping();
    void showContextMenu();
    // The menu showContextMenu would show now, without acting on it; empty when none opens.
    juce::PopupMenu buildContextMenu();

    // The controller's mapping info; null without a controller.
    ShortcutMappingInfo* getMappingInfo() const;
    MultipleShortcutComponent& getMultipleShortcutComponent() const { return *multipleShortcutComponent; }
    ShortcutContextDefiner* findContextDefiner() const;
    // 0 none, 1 all four corners, 2 the left pair, 3 the right pair.
    int getSelectionMark() const;

    void parentSizeChanged() override { updatePosition(); }
    void resized() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    struct MenuContext;
    bool prepareMenu(MenuContext& context);
    void actOnMenu(const MenuContext& context, int chosen);

    juce::Colour colour{ 0x8803003Fu };
    std::shared_ptr<zk::ParamBase> param;
    zk::ComponentSubtarget subtarget;
    std::shared_ptr<ParamShortcutComponentController> controller;
    int shortcutTypes;
    bool parentWasEnabled = true;
    juce::BorderSize<int> insets;
    int translationType;
    int allowedTranslationTypes;
    std::unique_ptr<MultipleShortcutComponent> multipleShortcutComponent;
};

class ParamShortcutComponentContainer
{
public:
    ParamShortcutComponentContainer();
    virtual ~ParamShortcutComponentContainer();

    ParamShortcutComponentContainer(const ParamShortcutComponentContainer&) = delete;
    ParamShortcutComponentContainer& operator=(const ParamShortcutComponentContainer&) = delete;

    // The existing overlay, or a new one; a holder with an overlay is no longer registered.
    ParamShortcutComponent* createShortcutComponent(int shortcutTypes, int translationType, int allowedTranslationTypes);
    void registerWithController();
    void unregister();

    // Asked by the controller when mapping starts.
    virtual void makeShortcutComponent() = 0;

    ParamShortcutComponent* getShortcutComponent() const { return component; }
    bool isRegistered() const { return registered; }

protected:
    // Not deleted here: the widget holder removes it from its widget and deletes it.
    ParamShortcutComponent* component = nullptr;
    std::shared_ptr<ParamShortcutComponentController> controller;
    bool registered = false;
};

} // namespace qn
