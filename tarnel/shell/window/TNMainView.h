#pragma once

#include "tarnel/browser/TNDownloadPopup.h"
#include "tarnel/browser/view/TNMediaBrowserView.h"
#include "tarnel/shell/window/TNNoFileComponent.h"

#include "core/signals/ZKObserver.h"
#include "params/parameters/ZKParameter.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ConversionPanel;

namespace tarnel {

class PlayerView;

// The main window's content: the media browser (the "playlist"), the conversion panel of the
// Convert selection and the player, left to right; the empty state while nothing is open; the
// footage download popup; the drop badges while files are dragged in. Message thread.
class MainView : public qn::View, public juce::DragAndDropContainer
{
public:
    enum LayoutMode
    {
        Empty = 0,
        Queue = 1,
        Player = 2,
        Fullscreen = 3,
    };

    enum FileActionType
    {
        None = 0,
        // Files over the window: dropping replaces what plays.
        Replace = 1,
        // Files over the View or Convert tree: dropping adds to it.
        Add = 2,
    };

    explicit MainView(std::shared_ptr<zk::Param<bool>> showPlaylist);
    ~MainView() override;

    void setLayout(LayoutMode mode);
    LayoutMode getLayout() const { return layoutMode; }
    void setFileAction(FileActionType type);
    FileActionType getFileAction() const { return fileAction; }

    void setPlaylistVisible(bool visible, bool relayout);
    void setConversionControlsVisible(bool visible);
    // Ignored in the empty state; else the new panel replaces (and deletes) the current one.
    void showConversionPanel(std::shared_ptr<qn::View> settingsView);
    void clearConversionPanel();
    ConversionPanel* getConversionPanel() const { return conversionPanel.get(); }

    void setDownloadPopupVisible(bool visible);
    // The listener hears the view, the caption, the empty state and the player view themselves
    // (not their nested children): the window moves itself on their drags.
    void addWindowMouseListener(juce::MouseListener* listener);

    static int getPlaylistWidth() { return 350; }
    int getControlBarHeight() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;
    void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails& details) override;
    void dragOperationEnded(const juce::DragAndDropTarget::SourceDetails& details) override;

private:
    std::shared_ptr<zk::Param<bool>> showPlaylist;
    LayoutMode layoutMode = Empty;
    FileActionType fileAction = None;
    std::unique_ptr<PlayerView> ownedPlayerView;

public:
    juce::Label captionLabel;
    PlayerView& playerView;
    MediaBrowserView mediaBrowserView;
    NoFileComponent emptyStateView;

private:
    std::unique_ptr<ConversionPanel> conversionPanel;

public:
    DownloadPopup downloadPopup;

private:
    void removeConversionPanel();
    zk::Observer<MainView> connections{ this };
};

} // namespace tarnel
