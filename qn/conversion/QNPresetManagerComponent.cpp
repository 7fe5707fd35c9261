/*
 * Lays out and drives the content of the preset window: a name field, an optional preview, a
 * scrolling list of rows, and the cancel and save buttons. The panel passes rows by key to the
 * list, which stacks them and publishes their total height as its desired size; the panel then
 * gives the list that height inside the viewport. The mode decides whether the name part exists.
 * One layout calculation serves both placing and painting, so labels and children agree. Buttons
 * and keys end in saveClicked or cancelClicked.
 */
#include "qn/conversion/QNPresetManagerComponent.h"

#include "qn/app/QNWellFormedText.h"

#include <algorithm>

namespace qn {

namespace {

int heightOf(const View& view, int fallback)
{
    // The fallback is for a view that has set no desired size; a set height of 0 is used as it is.
    const zk::optional<style::ViewSize> size = view.desiredSize.get();
    return size ? size->height : fallback;
}

// The top min(amount, height) pixels, taken off the area.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop(std::min(amount, area.getHeight()));
}

} // namespace

// List

PresetListComponent::PresetListComponent()
{
    updateDesiredSize();
}

PresetListComponent::~PresetListComponent()
{
    // The rows are shared and may outlive the list, so they are detached from it here.
    subscriptions.clear();
    for (auto& [key, row] : items)
        removeChildView(*row);
}

void PresetListComponent::addItem(unsigned long key, std::shared_ptr<PresetListItemComponent> row)
{
    if (!row)
        return;
    // A different row under a known key replaces the old one, which must leave the view tree
    // before the map drops it. Adding the same row again keeps it.
    const auto existing = items.find(key);
    if (existing != items.end() && existing->second != row)
        removeChildView(*existing->second);
    addChildView(*row, true);
    items[key] = std::move(row);
    updateDesiredSize();
    // Called by hand, as a new row needs bounds even when the list's own size stays the same.
    resized();
}

void PresetListComponent::removeItem(unsigned long key)
{
    const auto it = items.find(key);
    if (it != items.end())
    {
        removeChildView(*it->second);
        items.erase(it);
        resized();
    }
    updateDesiredSize();
}

void PresetListComponent::clear()
{
    for (auto& [key, row] : items)
        removeChildView(*row);
    items.clear();
    updateDesiredSize();
}

std::string PresetListComponent::getItemName(unsigned long key) const
{
    const auto it = items.find(key);
    return it == items.end() ? std::string() : it->second->getName();
}

void PresetListComponent::updateDesiredSize()
{
    int height = 0;
    // Must use the same height and fallback as resized, or the last rows would be cut off or leave
    // a gap. Three rows without a size of their own give 3 × rowHeight.
    for (const auto& [key, row] : items)
        height += heightOf(*row, PresetListItemComponent::rowHeight);
    desiredSize = style::ViewSize{ width, height };
}

void PresetListComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void PresetListComponent::resized()
{
    juce::Rectangle<int> area = getLocalBounds();
    // Each call takes its slice off the area, so the next row starts below it. In a list that is
    // too short, the later rows shrink, down to 0.
    for (const auto& [key, row] : items)
        row->setBounds(takeTop(area, heightOf(*row, PresetListItemComponent::rowHeight)));
}

void PresetListComponent::childSizeChanged(View&)
{
    // A row that grows or shrinks changes the total and moves the rows below it.
    updateDesiredSize();
    resized();
}

// Panel

PresetManagerComponent::PresetManagerComponent()
{
    nameField.setFont(juce::Font(13.0f));
    nameField.setBorder(juce::BorderSize<int>(0, 3, 0, 3));
    nameField.setText(juce::String(), false);
    nameField.setTextToShowWhenEmpty("Enter preset name...", juce::Colour(0xff808080).withAlpha(0.5f));
    nameField.setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
    nameField.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    nameField.setColour(juce::Label::textColourId, juce::Colours::white);
    nameField.setSelectAllWhenFocused(true);
    // Key listeners are asked before the field handles a key itself, so Return and Escape reach
    // the panel while a name is being typed.
    nameField.addKeyListener(this);
    nameField.addListener(this);

    list.setVisible(true);
    listenToChildSize(list);
    scrollView.setScrollBarsShown(true, false, true, false);
    // False leaves ownership with the panel: the list is a member, and the viewport must not
    // delete it.
    scrollView.setViewedComponent(&list, false);
    // The viewport's width, not the visible area's: that area is clipped to the list, so a list
    // still 0 wide would stay so.
    subscriptions.when(scrollView.visibleAreaChangedSignal).call([this](const juce::Rectangle<int>&) {
        list.setSize(scrollView.getMaximumVisibleWidth(), list.getHeight());
    });

    cancelButton.addListener(this);
    saveButton.addListener(this);

    // Added hidden; setMode shows it for Save.
    addChildComponent(nameField);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(scrollView);

    marginTop = 22;
    marginBottom = 28;
    marginLeft = 33;
    marginRight = 33;
    // Comes after the margins, which it adds up.
    updateDesiredSize();
}

PresetManagerComponent::~PresetManagerComponent()
{
    subscriptions.clear();
    nameField.removeKeyListener(this);
    nameField.removeListener(this);
    cancelButton.removeListener(this);
    saveButton.removeListener(this);
    // The viewport lets go of the list before either member is destroyed, whatever their order.
    scrollView.setViewedComponent(nullptr, false);
}

void PresetManagerComponent::updateDesiredSize()
{
    const int width = marginLeft.get(0) + PresetListComponent::width + marginRight.get(0);
    // The same in both modes. At this size 350 pixels remain between the top margin and the button
    // strip; in Save the name part is taken out of them and the list gets the rest.
    const int height = marginTop.get(0) + buttonsGap + buttonHeight + marginBottom.get(0) + 350;
    desiredSize = style::ViewSize{ width, height };
}

void PresetManagerComponent::clearItems()
{
    list.clear();
    updateListSize();
}

void PresetManagerComponent::addItem(unsigned long key, std::shared_ptr<PresetListItemComponent> row)
{
    if (!row)
        return;
    // Connected before the row is moved into the list, after which the local pointer is empty.
    subscriptions.when(row->clicked).call([this, key] { rowClicked(key); });
    list.addItem(key, std::move(row));
    resized();
}

void PresetManagerComponent::removeItem(unsigned long key)
{
    list.removeItem(key);
    resized();
}

void PresetManagerComponent::rowClicked(unsigned long key)
{
    // Every row is set, not just the clicked one, so the former selection is cleared without being
    // remembered: the clicked row gets 0, the others 2.
    for (const auto& [rowKey, row] : list.getItems())
        row->style[style::selected::id] = rowKey == key ? 0LL : 2LL;
    if (mode == Save)
        nameField.setText(textFromUtf8(list.getItemName(key)), true);
}

void PresetManagerComponent::setPreview(std::unique_ptr<View> view)
{
    // The old preview leaves the panel while it still exists. A null view just removes it, and the
    // panel still goes to Save mode.
    if (preview)
        removeChildComponent(preview.get());
    preview = std::move(view);
    if (preview)
    {
        preview->marginLeft = 10;
        preview->marginRight = 10;
        addAndMakeVisible(*preview);
    }
    setMode(Save);
    saveButton.setEnabled(false);
    // Needs the mode set above, since the handler returns early outside Save. It enables the
    // button again if the field already holds a usable name.
    textEditorTextChanged(nameField);
}

void PresetManagerComponent::setMode(int newMode)
{
    mode = newMode;
    if (mode == Save)
    {
        nameField.setVisible(true);
        nameField.selectAll();
    }
    else
        nameField.setVisible(false);
    updateDesiredSize();
    // The mode changes the layout but not the panel's size, so nothing else would place the
    // children again.
    resized();
}

void PresetManagerComponent::focusNameField()
{
    nameField.grabKeyboardFocus();
    nameField.selectAll();
}

void PresetManagerComponent::updateListSize()
{
    // The height is the list's own, not the viewport's, so a longer list scrolls. An emptied list
    // gets 0, not 20, as it has a desired size by then.
    list.setSize(scrollView.getMaximumVisibleWidth(), heightOf(list, 20));
}

PresetManagerComponent::Rows PresetManagerComponent::layOut() const
{
    Rows rows;
    // Rectangles are carved off r in turn, so the order is the priority when space runs short:
    // margins, the name part, the buttons, and last the list.
    juce::Rectangle<int> r = getLocalBounds();
    takeTop(r, marginTop.get(0));
    r.removeFromBottom(std::min(marginBottom.get(0), r.getHeight()));
    r.removeFromLeft(std::min(marginLeft.get(0), r.getWidth()));
    r.removeFromRight(std::min(marginRight.get(0), r.getWidth()));
    if (mode == Save)
    {
        rows.nameLabel = takeTop(r, nameLabelHeight);
        rows.nameField = takeTop(r, nameFieldHeight);
        if (preview)
        {
            takeTop(r, previewGap);
            rows.preview = takeTop(r, heightOf(*preview, 25));
        }
        takeTop(r, presetsLabelGap);
        rows.presetsLabel = takeTop(r, presetsLabelHeight);
    }
    juce::Rectangle<int> strip = r.removeFromBottom(std::min(buttonsGap + buttonHeight, r.getHeight()));
    rows.list = r;
    takeTop(strip, buttonsGap);
    // Centres the two buttons with their spacing. With a strip 300 wide, buttons of 80 and a
    // spacing of 10, (300 - 10 - 160) / 2 leaves 65 on each side. A strip too narrow gives 0, and
    // then save is cut before cancel.
    const int offset = std::clamp((strip.getWidth() - buttonSpacing - 2 * buttonWidth) / 2, 0, strip.getWidth());
    strip.removeFromLeft(std::min(offset, strip.getWidth()));
    strip.removeFromRight(std::min(offset, strip.getWidth()));
    rows.cancel = strip.removeFromLeft(std::min(buttonWidth, strip.getWidth()));
    strip.removeFromLeft(std::min(buttonSpacing, strip.getWidth()));
    rows.save = strip.removeFromLeft(std::min(buttonWidth, strip.getWidth()));
    return rows;
}

void PresetManagerComponent::resized()
{
    const Rows rows = layOut();
    if (mode == Save)
    {
        nameField.setBounds(rows.nameField);
        if (preview)
            preview->setBounds(rows.preview);
    }
    cancelButton.setBounds(rows.cancel);
    saveButton.setBounds(rows.save);
    scrollView.setBounds(rows.list);
    // Comes after the viewport has its bounds, because the list's width is read from it.
    updateListSize();
}

void PresetManagerComponent::childSizeChanged(View& child)
{
    if (&child != &list)
        return;
    updateListSize();
    updateDesiredSize();
}

void PresetManagerComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
    // Computed afresh rather than stored, from the same bounds and mode that resized uses.
    const Rows rows = layOut();
    g.setColour(juce::Colour(33, 33, 33));
    g.fillRect(rows.list);
    if (mode != Save)
        return;
    g.setColour(juce::Colour(0xffd3d3d3));
    g.setFont(13.0f);
    g.drawText("Name", rows.nameLabel.withTrimmedLeft(labelIndent), juce::Justification::centredLeft, true);
    g.drawText("Presets", rows.presetsLabel.withTrimmedLeft(labelIndent), juce::Justification::centredLeft, true);
}

void PresetManagerComponent::paintOverChildren(juce::Graphics& g)
{
    if (mode != Save)
        return;
    // Drawn over the children, so that the field's own background cannot cover the frame.
    g.setColour(juce::Colours::grey.darker(0.4f));
    g.drawRect(nameField.getBounds(), 1);
}

bool PresetManagerComponent::keyPressed(const juce::KeyPress& key)
{
    // Combinations such as Shift+Return are left to others.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (saveButton.isEnabled())
            saveButton.triggerClick();
        // Return counts as handled even while save is disabled, so it goes no further.
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }
    return false;
}

bool PresetManagerComponent::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    return keyPressed(key);
}

void PresetManagerComponent::buttonClicked(juce::Button* button)
{
    // Outside Save mode the field is hidden and its text may be stale, so an empty name is sent
    // instead.
    if (button == &saveButton)
        saveClicked(mode == Save ? nameField.getText().toStdString() : std::string());
    else if (button == &cancelButton)
        cancelClicked();
}

void PresetManagerComponent::textEditorTextChanged(juce::TextEditor& editor)
{
    if (&editor != &nameField || mode != Save)
        return;
    const juce::String text = nameField.getText();
    // The comparison is exact: "Default" disables saving, "default" does not.
    saveButton.setEnabled(text.isNotEmpty() && text != "Default");
}

} // namespace qn
