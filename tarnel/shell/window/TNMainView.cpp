/*
 * Decides which parts of the window's content show and shares the space among them. setLayout()
 * turns a mode into visibilities, and resized() then deals out the width to the parts that are
 * visible, so a change of visibility alone does not move the others. Signals from the browser and
 * the popup come back through connections: they set the drag badge, drop the conversion panel and
 * close the popup. fileAction holds the badge that paintOverChildren() draws.
 */
#include "tarnel/shell/window/TNMainView.h"

#include "tarnel/conversion/TNConversionPanel.h"
#include "tarnel/media/QNSystemFunctions.h"
#include "tarnel/player/TNPlayerView.h"
#include "tarnel/shell/TNLookAndFeel.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include <algorithm>

namespace tarnel {

namespace {

constexpr int kBadgeWidth = 80;
constexpr int kBadgeHeight = 30;
const juce::Colour kBadgeColour = juce::Colour(0xff455256).withAlpha(0.85f);

} // namespace

// ownedPlayerView is declared before playerView in the class, so the object exists when the
// reference is bound to it.
MainView::MainView(std::shared_ptr<zk::Param<bool>> showPlaylistParam)
    : showPlaylist(std::move(showPlaylistParam)),
      ownedPlayerView(std::make_unique<PlayerView>()),
      playerView(*ownedPlayerView)
{
    setLookAndFeel(LookAndFeel::getInstance());
    marginLeft = 2;
    marginRight = 2;
    spacingX = 4;
    spacingY = 4;
    setWantsKeyboardFocus(true);
    // Paints nothing: the children cover it.
    setOpaque(true);

    captionLabel.setText("ERROR: Missing media item.", juce::dontSendNotification);
    captionLabel.setColour(juce::Label::textColourId, juce::Colours::lightgrey);
    captionLabel.setJustificationType(juce::Justification::centred);
    captionLabel.setEditable(false, false, false);

    // The visibilities set here are those of the Empty layout: layoutMode starts as Empty, so a
    // first setLayout(Empty) returns early and changes nothing. Later children lie in front of
    // earlier ones, which puts the popup on top.
    addChildComponent(playerView);
    addAndMakeVisible(emptyStateView);
    addChildComponent(captionLabel);
    captionLabel.addMouseListener(this, false);
    addChildComponent(mediaBrowserView);
    addChildComponent(downloadPopup);

    connections.when(mediaBrowserView.fileDragEnteredSignal).call([this] { setFileAction(Add); });
    connections.when(mediaBrowserView.fileDragExitedSignal).call([this] { setFileAction(None); });
    connections.when(mediaBrowserView.collectionChangedSignal).call([this](CollectionID id) {
        if (id == CollectionID::View || id == CollectionID::Queue)
            clearConversionPanel();
    });
    connections.when(downloadPopup.onClose).call([this] { setDownloadPopupVisible(false); });
}

MainView::~MainView()
{
    // Cut first, so that a signal sent while the parts are being torn down cannot reach the
    // lambdas, which hold this.
    connections.clear();
    captionLabel.removeMouseListener(this);
    removeConversionPanel();
    setLookAndFeel(nullptr);
}

// Queue leaves playerView as it was: hidden when coming from Empty, still showing when coming from
// Player.
void MainView::setLayout(LayoutMode mode)
{
    if (mode == layoutMode)
        return;
    layoutMode = mode;
    switch (mode)
    {
        case Empty:
            mediaBrowserView.setVisible(false);
            mediaBrowserView.selectTab(CollectionID::View);
            removeConversionPanel();
            resized();
            captionLabel.setText({}, juce::dontSendNotification);
            captionLabel.setVisible(false);
            emptyStateView.setVisible(true);
            playerView.setVisible(false);
            break;
        case Queue:
            mediaBrowserView.setVisible(true);
            emptyStateView.setVisible(false);
            downloadPopup.setVisible(false);
            mediaBrowserView.selectTab(CollectionID::Queue);
            break;
        case Player:
            playerView.setPlaylistButtonVisible(true);
            playerView.setVisible(true);
            playerView.grabKeyboardFocus();
            emptyStateView.setVisible(false);
            // The parameter is read at the mode change; a null one counts as off.
            mediaBrowserView.setVisible(showPlaylist && showPlaylist->getValue());
            break;
        case Fullscreen:
            playerView.setPlaylistButtonVisible(false);
            playerView.setVisible(true);
            playerView.grabKeyboardFocus();
            emptyStateView.setVisible(false);
            mediaBrowserView.setVisible(false);
            break;
    }
    // Needed after the visibility changes: resized() skips emptyStateView while it is hidden, and
    // it gives the browser's width to the player once the browser is hidden.
    resized();
}

void MainView::setFileAction(FileActionType type)
{
    fileAction = type;
    repaint();
}

// With relayout false the parts keep their bounds until the next resized(), which spares a pass
// when the caller resizes anyway.
void MainView::setPlaylistVisible(bool visible, bool relayout)
{
    if (conversionPanel)
        conversionPanel->setVisible(visible);
    mediaBrowserView.setVisible(visible);
    if (relayout)
        resized();
}

void MainView::setConversionControlsVisible(bool visible)
{
    if (conversionPanel)
        conversionPanel->setVisible(visible);
    mediaBrowserView.setTabsVisible(visible);
}

void MainView::showConversionPanel(std::shared_ptr<qn::View> settingsView)
{
    if (layoutMode == Empty || !settingsView)
        return;
    auto panel = std::make_unique<ConversionPanel>(std::move(settingsView));
    removeConversionPanel();
    conversionPanel = std::move(panel);
    // Child index 1 places the panel just in front of the player view and behind the other
    // children, so the popup can cover it.
    addAndMakeVisible(*conversionPanel, 1);
    resized();
}

void MainView::clearConversionPanel()
{
    removeConversionPanel();
    resized();
}

void MainView::removeConversionPanel()
{
    if (!conversionPanel)
        return;
    removeChildComponent(conversionPanel.get());
    conversionPanel.reset();
}

void MainView::setDownloadPopupVisible(bool visible)
{
    if (visible)
    {
        qn::requestUserAttention();
        downloadPopup.setVisible(true);
        // The popup is shown first because JUCE ends the modal state of a component that is
        // hidden.
        downloadPopup.enterModalState(true);
    }
    else
    {
        downloadPopup.exitModalState(0);
        downloadPopup.setVisible(false);
    }
}

void MainView::addWindowMouseListener(juce::MouseListener* listener)
{
    addMouseListener(listener, false);
    captionLabel.addMouseListener(listener, false);
    emptyStateView.addMouseListener(listener, false);
    playerView.addMouseListener(listener);
}

int MainView::getControlBarHeight() const
{
    return playerView.getControlBarHeight();
}

void MainView::paint(juce::Graphics&)
{
}

// Space is cut from the left of area in turn and the player gets the rest: of 996 across with the
// browser showing and no panel, 350 go to the browser and 4 to the gap, leaving 642. In an area
// 300 wide the browser takes the 300, and the gap and the player get 0.
void MainView::resized()
{
    const int titleHeight = MainWindow::getTitleHeight();
    captionLabel.setBounds(0, 0, getWidth(), std::max(0, titleHeight - 3));

    juce::Rectangle<int> area = getBoundsInsideMargins(2, 0, 2, 0);
    if (const zk::optional<style::ViewSize> size = downloadPopup.desiredSize.get())
    {
        juce::Rectangle<int> popup(area.getX() + area.getWidth() / 2 - size->width / 2,
                                   area.getY() + area.getHeight() / 2 - size->height / 2, size->width, size->height);
        // Too big for the view: its top row, where the close button is, stays reachable.
        if (!getLocalBounds().contains(popup))
            popup.setY(0);
        downloadPopup.setBounds(popup);
    }
    area.removeFromTop(std::min(titleHeight, area.getHeight()));
    const int gap = spacingX.get(4);
    if (mediaBrowserView.isVisible())
    {
        mediaBrowserView.setBounds(area.removeFromLeft(std::min(area.getWidth(), getPlaylistWidth())));
        area.removeFromLeft(std::min(gap, area.getWidth()));
    }
    // Done after the browser has its share, so the browser keeps the full height while the panel
    // and the player stop short of the bottom.
    area.removeFromBottom(std::min(spacingY.get(4), area.getHeight()));
    if (conversionPanel && conversionPanel->isVisible())
    {
        if (const zk::optional<style::ViewSize> size = conversionPanel->desiredSize.get())
        {
            conversionPanel->setBounds(area.removeFromLeft(std::min(area.getWidth(), std::max(0, size->width))));
            area.removeFromLeft(std::min(gap, area.getWidth()));
        }
    }
    playerView.setBounds(area);
    if (emptyStateView.isVisible())
        emptyStateView.setBounds(getLocalBounds());
}

void MainView::paintOverChildren(juce::Graphics& g)
{
    if (layoutMode == Empty || fileAction == None)
        return;
    // The badge sits in the middle of the part a drop would affect: over a player at x 356 and 642
    // wide, left is 356 + (642 - 80) / 2 = 637.
    const juce::Rectangle<int> under = fileAction == Replace ? playerView.getBounds() : mediaBrowserView.getBounds();
    const int left = under.getX() + (under.getWidth() - kBadgeWidth) / 2;
    const int top = under.getY() + (under.getHeight() - kBadgeHeight) / 2;
    g.setColour(kBadgeColour);
    g.fillRoundedRectangle(juce::Rectangle<int>(left, top, kBadgeWidth, kBadgeHeight).toFloat(), 5.0f);
    g.setColour(juce::Colours::white);
    g.drawText(fileAction == Replace ? "Replace" : "Add", juce::Rectangle<int>(left, top, kBadgeWidth, kBadgeHeight - 1),
               juce::Justification::centred, true);
}

// JUCE calls this and dragOperationEnded() around a drag that starts inside this view, so the
// browser's setting holds for the length of that drag.
void MainView::dragOperationStarted(const juce::DragAndDropTarget::SourceDetails&)
{
    mediaBrowserView.setItemMouseInterception(true);
}

void MainView::dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&)
{
    mediaBrowserView.setItemMouseInterception(false);
}

} // namespace tarnel
