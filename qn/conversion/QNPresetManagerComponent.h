#pragma once

// The content of the "Manage Presets" window: a scrolling list of preset rows, "Cancel" and
// "Save", and in save mode a name field with an optional preview of what is saved. The panel
// decides nothing about presets: it reports "Save" with the typed name (empty in manage mode) and
// "Cancel"; its window carries them out. Message thread only.

#include "qn/widgets/QNPresetListItemComponent.h"
#include "qn/widgets/QNScrollView.h"
#include "qn/widgets/QNView.h"

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>

namespace qn {

// Preset rows stacked from the top in key order, each as high as it asks.
class PresetListComponent : public View
{
public:
    PresetListComponent();
    ~PresetListComponent() override;

    // Replaces a row stored under the same key.
    void addItem(unsigned long key, std::shared_ptr<PresetListItemComponent> row);
    void removeItem(unsigned long key);
    void clear();
    // Empty for a key not in the list.
    std::string getItemName(unsigned long key) const;
    // 240 wide, as high as the rows together.
    void updateDesiredSize();

    const std::map<unsigned long, std::shared_ptr<PresetListItemComponent>>& getItems() const { return items; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(View& child) override;

    static constexpr int width = 240;

private:
    juce::Colour background{ 33, 33, 33 };
    std::map<unsigned long, std::shared_ptr<PresetListItemComponent>> items;
    zk::Observer<PresetListComponent> subscriptions{ this };
};

class PresetManagerComponent : public View,
                               public juce::TextEditor::Listener,
                               public juce::Button::Listener,
                               public juce::KeyListener
{
public:
    enum Mode : int
    {
        Manage = 0,
        Save = 1,
    };

    PresetManagerComponent();
    ~PresetManagerComponent() override;

    void updateDesiredSize();
    void clearItems();
    void addItem(unsigned long key, std::shared_ptr<PresetListItemComponent> row);
    void removeItem(unsigned long key);
    // Switches to save mode for good; "Save" waits for a name.
    void setPreview(std::unique_ptr<View> view);
    void setMode(int newMode);
    int getMode() const { return mode; }
    void focusNameField();
    void updateListSize();

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void resized() override;
    void childSizeChanged(View& child) override;
    void buttonClicked(juce::Button* button) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;

    juce::TextEditor& getNameField() { return nameField; }
    PresetListComponent& getList() { return list; }
    ScrollView& getScrollView() { return scrollView; }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    View* getPreview() const { return preview.get(); }

    zk::Signal<std::string> saveClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<> cancelClicked{ zk::TTM_IMMEDIATE };

    static constexpr int labelIndent = 10;
    static constexpr int nameLabelHeight = 20;
    static constexpr int nameFieldHeight = 25;
    static constexpr int presetsLabelHeight = 20;
    static constexpr int previewGap = 5;
    static constexpr int presetsLabelGap = 8;
    static constexpr int buttonsGap = 22;
    static constexpr int buttonSpacing = 5;
    static constexpr int buttonWidth = 100;
    static constexpr int buttonHeight = 20;

private:
    struct Rows
    {
        juce::Rectangle<int> nameLabel;
        juce::Rectangle<int> nameField;
        juce::Rectangle<int> preview;
        juce::Rectangle<int> presetsLabel;
        juce::Rectangle<int> list;
        juce::Rectangle<int> cancel;
        juce::Rectangle<int> save;
    };
    Rows layOut() const;
    void rowClicked(unsigned long key);

    std::unique_ptr<View> preview;
    zk::Observer<PresetManagerComponent> subscriptions{ this };
    int mode = Manage;
    juce::TextEditor nameField;
    PresetListComponent list;
    ScrollView scrollView;
    juce::TextButton saveButton{ "Save" };
    juce::TextButton cancelButton{ "Cancel" };
    juce::Colour background{ 22, 22, 22 };
};

} // namespace qn
