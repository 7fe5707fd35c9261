#include "tarnel/browser/view/TNMediaBrowserView.h"

#include <utility>

namespace tarnel {

namespace {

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

MediaBrowserView::MediaBrowserView()
    : qn::View("mediaBrowserComponent"), viewTree(std::string("(drop videos, audio, images or image sequences here)")),
      convertTree(std::string("(drop files here to prepare them for conversion)")),
      queueTree(std::string("(nothing todo yet, drop your files on the Convert list)")),
      tabsHeight(*this, "TabsHeight", 24), tabsMarginLeft(*this, "TabsMarginLeft", 6),
      tabsMarginRight(*this, "TabsMarginRight", 0), wizardButtonHeight(*this, "WizardButtonHeight", 24)
{
    spacingY = 10;
    marginBottom = 5;
    setName("mediaBrowserComponent");

    playlistTabButton = makeButton("playlistTabButton", "View");
    convertTabButton = makeButton("convertTabButton", "Convert");
    queueTabButton = makeButton("queueTabButton", "Queue");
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
        tab.button->setRadioGroupId(1);
        tab.button->setClickingTogglesState(true);
        tab.button->setExplicitFocusOrder(tab.focusOrder);
        tab.button->setConnectedEdges(tab.edges);
        auto delegate = std::make_unique<qn::ButtonDelegate>();
        delegate->setButton(tab.button);
        // The radio group reports the tab it turns off as clicked too: only the one turned on counts.
        delegate->callback = [this, button = tab.button, id = tab.id] {
            if (button->getToggleState())
                setCurrentCollection(id);
        };
        tabDelegates.push_back(std::move(delegate));
    }
    playlistTabButton->setToggleState(true, juce::dontSendNotification);
    playlistTabButton->setWantsKeyboardFocus(false);

    for (MediaTreeView* tree : { &viewTree, &convertTree, &queueTree })
    {
        tree->addMouseListener(this, false);
        tree->setWantsKeyboardFocus(false);
        tree->setMouseClickGrabsKeyboardFocus(false);
        tree->getTreeView().setColour(juce::TreeView::backgroundColourId, juce::Colour());
        tree->getTreeView().setColour(juce::TreeView::selectedItemBackgroundColourId, juce::Colour());
    }

    queueProgressBar = makeProgressBar("");
    queueProgressBar->statusWidth = 60;
    addChildView(*queueProgressBar, true);

    viewOverlay = makeOverlay();
    convertOverlay = makeOverlay();
    queueOverlay = makeOverlay();

    convertButton = makeButton("convertButton", "Convert");
    convertDelegate.setButton(convertButton.get());
    convertDelegate.callback = [this] { convertRequestedSignal(); };
    queueButton = makeButton("queueButton", "Queue");
    queueButton->setEnabled(false);
    queueDelegate.setButton(queueButton.get());
    queueDelegate.callback = [this] {
        queueRequestedSignal();
        queueTabButton->triggerClick();
    };
    clearQueueButton = makeButton("clearQueueButton", "Clear");
    clearQueueButton->setEnabled(false);
    clearQueueDelegate.setButton(clearQueueButton.get());
    clearQueueDelegate.callback = [this] { clearQueueRequestedSignal(); };

    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             &viewTree, &convertTree, &queueTree, convertButton.get(), queueButton.get(), clearQueueButton.get() })
        addChildComponent(hidden);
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
    for (const auto& [tree, id] : drops)
        connections.when(tree->filesDroppedSignal).call([this, id = id](juce::StringArray files) {
            collectionFilesDroppedSignal(id, std::move(files));
        });
}

MediaBrowserView::~MediaBrowserView()
{
    for (MediaTreeView* tree : { &viewTree, &convertTree, &queueTree })
        tree->removeMouseListener(this);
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

void MediaBrowserView::setCurrentCollection(CollectionID id)
{
    if (id != CollectionID::Convert && id != CollectionID::Queue)
        id = CollectionID::View;
    current = id;
    for (CollectionID each : { CollectionID::View, CollectionID::Convert, CollectionID::Queue })
        treeOf(each).setVisible(each == id);
    juce::TextButton* tab = id == CollectionID::View      ? playlistTabButton.get()
                            : id == CollectionID::Convert ? convertTabButton.get()
                                                          : queueTabButton.get();
    tab->setToggleState(true, juce::dontSendNotification);
    convertButton->setVisible(id == CollectionID::Convert);
    queueButton->setVisible(id == CollectionID::Convert);
    clearQueueButton->setVisible(id == CollectionID::Queue);
    collectionChangedSignal(id);
}

} // namespace tarnel
