/*
 * Builds the browser column and keeps one of three collections on show. A tab click runs
 * setCurrentCollection, which sets what is visible, records the current and previous collection,
 * lays out and only then emits collectionChangedSignal. resized() reads the visibility flags and
 * the current collection to decide what takes space, so code that shows or hides a part calls it
 * afterwards. Counts and progress come in through setters, while button requests and drops go out
 * through signals and strategies.
 */
#include "tarnel/browser/view/TNMediaBrowserView.h"

#include <utility>

namespace tarnel {

namespace {

// The name stays as the component's name; the text is only the first caption, which the count
// setters replace.
std::unique_ptr<juce::TextButton> makeButton(const juce::String& name, const juce::String& text)
{
    auto button = std::make_unique<juce::TextButton>(name);
    button->setButtonText(text);
    return button;
}

std::unique_ptr<qn::ProgressBar> makeProgressBar(const std::string& text)
{
    return std::make_unique<qn::ProgressBar>(text);
}

std::unique_ptr<qn::DragTargetOverlay> makeOverlay()
{
    return std::make_unique<qn::DragTargetOverlay>();
}

} // namespace

// Order matters here: setCurrentCollection uses the action buttons and the progress bar, and the
// layout it starts uses the overlays, so it is called only once all of them exist.
MediaBrowserView::MediaBrowserView()
    : qn::View("mediaBrowserComponent"), viewTree(std::string("(drop videos, audio, images or image sequences here)")),
      convertTree(std::string("(drop files here to prepare them for conversion)")),
      queueTree(std::string("(nothing todo yet, drop your files on the Convert list)")),
      tabsHeight(*this, "TabsHeight", 24), tabsMarginLeft(*this, "TabsMarginLeft", 6),
      tabsMarginRight(*this, "TabsMarginRight", 0), wizardButtonHeight(*this, "WizardButtonHeight", 24)
{
    // The gap resized() leaves under the tab row and above each bottom button.
    spacingY = 10;
    marginBottom = 5;
    setName("mediaBrowserComponent");

    playlistTabButton = makeButton("playlistTabButton", "View");
    convertTabButton = makeButton("convertTabButton", "Convert");
    queueTabButton = makeButton("queueTabButton", "Queue");
    // One entry per tab, left to right. The outer tabs join on their inner side and the middle one
    // on both, so the three draw as one strip.
    const struct
    {
        juce::TextButton* button;
        int focusOrder;
        int edges;
        CollectionID id;
    } tabs[] = {
        { playlistTabButton.get(), 1, juce::Button::ConnectedOnRight, CollectionID::View },
        { convertTabButton.get(), 2, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
          CollectionID::Convert },
        { queueTabButton.get(), 3, juce::Button::ConnectedOnLeft, CollectionID::Queue },
    };
    for (const auto& tab : tabs)
    {
        // JUCE applies a radio group among siblings: once the tabs share this view as parent,
        // turning one on turns the other two off.
        tab.button->setRadioGroupId(1);
        tab.button->setClickingTogglesState(true);
        tab.button->setExplicitFocusOrder(tab.focusOrder);
        tab.button->setConnectedEdges(tab.edges);
        // The callback outlives the tabs table, so it copies the button pointer and the id instead
        // of referring to the entry.
        auto delegate = std::make_unique<qn::ButtonDelegate>();
        delegate->setButton(tab.button);
        // The radio group reports the tab it turns off as clicked too: only the one turned on counts.
        delegate->callback = [this, button = tab.button, id = tab.id] {
            if (button->getToggleState())
                setCurrentCollection(id);
        };
        tabDelegates.push_back(std::move(delegate));
    }
    // No notification: the tab's callback would run setCurrentCollection now, before the action
    // buttons and the progress bar exist.
    playlistTabButton->setToggleState(true, juce::dontSendNotification);
    playlistTabButton->setWantsKeyboardFocus(false);

    for (MediaTreeView* tree : { &viewTree, &convertTree, &queueTree })
    {
        // False limits this to events on the tree component itself, not on components nested in
        // it.
        tree->addMouseListener(this, false);
        tree->setWantsKeyboardFocus(false);
        tree->setMouseClickGrabsKeyboardFocus(false);
        // A default juce::Colour is fully transparent, so neither a background nor a selection
        // fill is painted over what lies behind the tree.
        tree->getTreeView().setColour(juce::TreeView::backgroundColourId, juce::Colour());
        tree->getTreeView().setColour(juce::TreeView::selectedItemBackgroundColourId, juce::Colour());
    }

    queueProgressBar = makeProgressBar("");
    queueProgressBar->statusWidth = 60;
    addChildView(*queueProgressBar, true);

    viewOverlay = makeOverlay();
    convertOverlay = makeOverlay();
    queueOverlay = makeOverlay();

    // Left enabled, unlike Queue and Clear, so it shows on View until setConvertButtonCount says
    // 0.
    convertButton = makeButton("convertButton", "Convert");
    convertDelegate.setButton(convertButton.get());
    convertDelegate.callback = [this] { convertRequestedSignal(); };
    queueButton = makeButton("queueButton", "Queue");
    queueButton->setEnabled(false);
    queueDelegate.setButton(queueButton.get());
    queueDelegate.callback = [this] {
        // The request goes out first, and triggerClick only posts its click: immediate listeners
        // have handled the request by the time the tab changes.
        queueRequestedSignal();
        queueTabButton->triggerClick();
    };
    clearQueueButton = makeButton("clearQueueButton", "Clear");
    clearQueueButton->setEnabled(false);
    clearQueueDelegate.setButton(clearQueueButton.get());
    clearQueueDelegate.callback = [this] { clearQueueRequestedSignal(); };

    // Added hidden; setCurrentCollection shows those that belong to the collection.
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             &viewTree, &convertTree, &queueTree, convertButton.get(), queueButton.get(), clearQueueButton.get() })
        addChildComponent(hidden);
    // Index 0 puts the tabs behind the other children. The overlays are added after them at the
    // front, so they lie over the tabs whose bounds they share.
    for (juce::TextButton* tab : { playlistTabButton.get(), convertTabButton.get(), queueTabButton.get() })
        addAndMakeVisible(tab, 0);
    const std::pair<qn::DragTargetOverlay*, CollectionID> overlays[] = {
        { viewOverlay.get(), CollectionID::View },
        { convertOverlay.get(), CollectionID::Convert },
        { queueOverlay.get(), CollectionID::Queue },
    };
    for (const auto& [overlay, id] : overlays)
    {
        addAndMakeVisible(overlay);
        // Before the media browser sets the strategies an overlay takes nothing.
        overlay->isInterested = [this, id = id](const Details& details) {
            return dragInterestStrategy.isSet() && dragInterestStrategy(id, details);
        };
        overlay->onDropped = [this, id = id](const Details& details) {
            if (dropStrategy.isSet())
                dropStrategy(id, details);
        };
    }

    // Nobody can be connected to collectionChangedSignal yet, so a listener has to read the
    // starting collection from getCurrentCollection().
    setCurrentCollection(CollectionID::View);

    // The Queue tree takes drops but shows no "Add" badge: its drag signals stay unchained.
    viewTree.fileDragEntered.attachDelegate(&fileDragEnteredSignal);
    convertTree.fileDragEntered.attachDelegate(&fileDragEnteredSignal);
    viewTree.fileDragExited.attachDelegate(&fileDragExitedSignal);
    convertTree.fileDragExited.attachDelegate(&fileDragExitedSignal);
    const std::pair<MediaTreeView*, CollectionID> drops[] = {
        { &viewTree, CollectionID::View },
        { &convertTree, CollectionID::Convert },
        { &queueTree, CollectionID::Queue },
    };
    // Drops on the three trees leave through one signal, told apart by the id in front.
    for (const auto& [tree, id] : drops)
        connections.when(tree->filesDroppedSignal).call([this, id = id](juce::StringArray files) {
            collectionFilesDroppedSignal(id, std::move(files));
        });
}

MediaBrowserView::~MediaBrowserView()
{
    // Disconnected first, so nothing a tree emits while it is being emptied comes back through
    // these connections.
    connections.clear();
    // The rows go while the view they sit in still exists.
    for (MediaTreeView* tree : { &viewTree, &convertTree, &queueTree })
    {
        tree->removeMouseListener(this);
        tree->clearItems();
    }
    tabDelegates.clear();
}

MediaTreeView& MediaBrowserView::treeOf(CollectionID id)
{
    if (id == CollectionID::Convert)
        return convertTree;
    if (id == CollectionID::Queue)
        return queueTree;
    return viewTree;
}

// Uses the same fallback as treeOf, so the tab turned on and the tree shown agree for any id.
juce::TextButton& MediaBrowserView::tabOf(CollectionID id)
{
    if (id == CollectionID::Convert)
        return *convertTabButton;
    if (id == CollectionID::Queue)
        return *queueTabButton;
    return *playlistTabButton;
}

// Switches at once. previous takes current on each call: from View, Convert gives previous View
// and current Convert; a second call with Convert makes both Convert.
void MediaBrowserView::setCurrentCollection(CollectionID id)
{
    // Other values become View before they are stored or emitted.
    if (id != CollectionID::Convert && id != CollectionID::Queue)
        id = CollectionID::View;
    viewTree.setVisible(id == CollectionID::View);
    // Shown on View only, and only with something to convert (its count set it enabled).
    convertButton->setVisible(id == CollectionID::View && convertButton->isEnabled());
    convertTree.setVisible(id == CollectionID::Convert);
    queueButton->setVisible(id == CollectionID::Convert);
    queueTree.setVisible(id == CollectionID::Queue);
    // progressKnown may have been set while another tab was shown, so the bar appears as soon as
    // Queue is opened.
    queueProgressBar->setVisible(id == CollectionID::Queue && progressKnown);
    clearQueueButton->setVisible(false);
    // A notification would run the tab's callback and enter this method again.
    tabOf(id).setToggleState(true, juce::dontSendNotification);
    previous = current;
    current = id;
    // Needs the new current, since it places only that collection's tree and buttons. The signal
    // comes after it, so listeners see the finished layout.
    resized();
    collectionChangedSignal(id);
}

void MediaBrowserView::selectTab(CollectionID id)
{
    const int value = static_cast<int>(id);
    // Checked here because tabOf would turn any other value into a click on the View tab.
    if (value < 0 || value > 2)
        return;
    tabOf(id).triggerClick();
}

void MediaBrowserView::setTabsVisible(bool visible)
{
    // The click is only posted, so the loop below first shows all the buttons and the later switch
    // to View hides those that don't belong there. When hiding, the switch runs at once and the
    // loop has the last word; the other way round, setCurrentCollection could show the Convert
    // button again.
    if (visible)
        playlistTabButton->triggerClick();
    else
        setCurrentCollection(CollectionID::View);
    for (juce::Component* each : std::initializer_list<juce::Component*>{
             playlistTabButton.get(), convertTabButton.get(), queueTabButton.get(), viewOverlay.get(),
             convertOverlay.get(), queueOverlay.get(), convertButton.get(), queueButton.get(), clearQueueButton.get() })
        each->setVisible(visible);
    // With the tabs hidden their row is left out and the tree gets its height.
    resized();
}

// Reaches the rows that have a view at the time of the call; an item without one is skipped.
void MediaBrowserView::setItemMouseInterception(bool intercept)
{
    for (qn::DragTargetOverlay* overlay : { viewOverlay.get(), convertOverlay.get(), queueOverlay.get() })
        overlay->setInterceptsMouseClicks(intercept, false);
    for (MediaTreeView* tree : { &viewTree, &convertTree, &queueTree })
        for (int i = 0; i < tree->getNumItems(); ++i)
            if (MediaTreeItem* item = tree->getItem(i))
                if (MediaItemView* row = item->getView())
                    row->setMouseInterception(intercept);
}

void MediaBrowserView::setFileDragTest(std::function<bool(const juce::String&)> test)
{
    // Copied first and moved second: the other order would give the View tree an empty function.
    // Each tree holds its own copy.
    viewTree.setFileDragTest(test);
    convertTree.setFileDragTest(std::move(test));
}

namespace {

// 3 gives "View (3)", 0 just "View".
juce::String countCaption(const char* name, unsigned count)
{
    juce::String text(name);
    if (count > 0)
        text << " (" << juce::String(count) << ")";
    return text;
}

// 1 gives "Convert 1 File", 2 gives "Convert 2 Files", 0 just "Convert".
juce::String filesCaption(const char* name, unsigned count)
{
    juce::String text(name);
    if (count > 0)
        text << " " << juce::String(count) << " " << (count == 1 ? "File" : "Files");
    return text;
}

} // namespace

void MediaBrowserView::setViewCount(unsigned count)
{
    playlistTabButton->setButtonText(countCaption("View", count));
}

void MediaBrowserView::setConvertCount(unsigned count)
{
    convertTabButton->setButtonText(countCaption("Convert", count));
}

// 2 of 5 gives "Queue (2/5)"; with none active the total is dropped too, so 0 of 5 gives "Queue".
void MediaBrowserView::setQueueCounts(unsigned active, unsigned total)
{
    juce::String text("Queue");
    if (active > 0 && total > 0)
        text << " (" << juce::String(active) << "/" << juce::String(total) << ")";
    queueTabButton->setButtonText(text);
}

void MediaBrowserView::setConvertButtonCount(unsigned count)
{
    convertButton->setButtonText(filesCaption("Convert", count));
    // The enabled state also serves as memory: setCurrentCollection reads it when View comes back,
    // so a count that arrived on another tab still decides whether the button shows.
    convertButton->setEnabled(count > 0);
    convertButton->setVisible(count > 0 && getCurrentCollection() == CollectionID::View);
    resized();
}

// No layout is needed: the button keeps its row on Convert, and a count of 0 only disables it.
void MediaBrowserView::setQueueButtonCount(unsigned count)
{
    queueButton->setButtonText(filesCaption("Queue", count));
    queueButton->setEnabled(count > 0);
}

void MediaBrowserView::setClearButtonCount(unsigned count)
{
    juce::String text("Clear");
    if (count > 0)
        text << " " << juce::String(count);
    clearQueueButton->setButtonText(text);
    clearQueueButton->setEnabled(count > 0);
}

void MediaBrowserView::setQueueProgress(zk::optional<double> progress)
{
    // Kept on each tab, because setCurrentCollection asks for it when Queue opens. The value
    // itself goes to the bar only while Queue is shown.
    progressKnown = progress.has_value();
    if (current != CollectionID::Queue)
        return;
    if (progress)
    {
        // Layout is redone only when the bar appears, not on each update. The bar is made visible
        // first because resized() skips hidden parts.
        const bool wasHidden = !queueProgressBar->isVisible();
        queueProgressBar->setVisible(true);
        if (wasHidden)
            resized();
        queueProgressBar->setProgress(static_cast<float>(*progress));
    }
    else
    {
        queueProgressBar->setVisible(false);
        resized();
    }
}

// Cuts the tab row from the top and the visible buttons from the bottom, and gives the rest to the
// current tree. Each cut is limited to what is left, so a view that is too small ends in empty
// rectangles.
void MediaBrowserView::resized()
{
    // A style value that holds no integer counts as 0.
    const int tabsHigh = tabsHeight.get(0);
    const int left = tabsMarginLeft.get(0);
    const int right = tabsMarginRight.get(0);
    const int buttonHigh = wizardButtonHeight.get(0);
    const int gap = spacingY.get(0);

    juce::Rectangle<int> area = getBoundsInsideMargins(0, 0, 0, 0);
    if (playlistTabButton->isVisible() && convertTabButton->isVisible() && queueTabButton->isVisible())
    {
        juce::Rectangle<int> row = area.removeFromTop(std::min(tabsHigh, area.getHeight()));
        row.removeFromLeft(std::min(left, row.getWidth()));
        row.removeFromRight(std::min(right, row.getWidth()));
        // With an area 300 wide and the default margins the row is 294: View gets 97, Convert half
        // of the other 197, which is 98, and Queue the remaining 99, so rounding loses no pixel.
        const juce::Rectangle<int> viewTab = row.removeFromLeft(static_cast<int>(0.33 * row.getWidth()));
        const juce::Rectangle<int> convertTab = row.removeFromLeft(row.getWidth() / 2);
        playlistTabButton->setBounds(viewTab);
        convertTabButton->setBounds(convertTab);
        queueTabButton->setBounds(row);
        // Each overlay covers its tab exactly, so an internal drag dropped on a tab goes to that
        // tab's collection.
        viewOverlay->setBounds(viewTab);
        convertOverlay->setBounds(convertTab);
        queueOverlay->setBounds(row);
        area.removeFromTop(std::min(gap, area.getHeight()));
    }

    // Buttons under the tree shown take rows from the bottom, the lowest first.
    std::vector<juce::Component*> below;
    if (current == CollectionID::View)
        below = { convertButton.get() };
    else if (current == CollectionID::Convert)
        below = { queueButton.get() };
    else
        below = { queueProgressBar.get(), clearQueueButton.get() };
    // With 366 pixels left under the tabs and the defaults, a visible button takes 24 and the gap
    // 10, which leaves 332 for the tree. A hidden one takes neither.
    for (juce::Component* button : below)
    {
        if (!button->isVisible())
            continue;
        juce::Rectangle<int> row = area.removeFromBottom(std::min(buttonHigh, area.getHeight()));
        row.removeFromLeft(std::min(left, row.getWidth()));
        row.removeFromRight(std::min(right, row.getWidth()));
        button->setBounds(row);
        area.removeFromBottom(std::min(gap, area.getHeight()));
    }
    // The other two trees keep their old bounds until setCurrentCollection shows them and lays out
    // again.
    treeOf(current).setBounds(area);
}

} // namespace tarnel
