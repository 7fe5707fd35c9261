#pragma once

#include "qn/widgets/QNDragTargetOverlay.h"
#include "qn/widgets/QNFlexList.h"
#include "qn/widgets/QNView.h"

#include "core/signals/ZKSignal.h"

#include <cstdint>
#include <memory>
#include <string>

// One row of a browser tree: a thumbnail or an audio icon, a bold name line and up to five
// information lines, the selection marker at the left edge, a remove button under the mouse, an
// optional list of sub-rows, a status line with a progress badge for downloads, and a drop
// overlay at the bottom. Message thread only.
class MediaItemView : public qn::View, public juce::Button::Listener
{
public:
    enum Kind : int
    {
        Loading = 0,
        Picture = 1,
        Audio = 2,
        Failed = 3,
    };

    MediaItemView();
    ~MediaItemView() override;

    void setKind(int kind);
    int getKind() const { return kind; }
    void setThumbnail(const juce::Image& image);
    const juce::Image& getThumbnail() const { return thumbnail; }
    void setSelectionState(uint64_t state);
    uint64_t getSelectionState() const { return selectionState; }
    bool isSelected() const { return selectionState < 2; }
    void setFootageStyle(bool footage);
    void setResolutionText(const juce::String& text);
    void setAudioText(const juce::String& text);
    void showProgressBadge(bool shown);
    void setProgress(float fraction);
    void setStatusText(const std::string& text, bool shown);
    const std::string& getStatusText() const { return statusText; }
    bool isStatusTextShown() const { return statusTextShown; }
    bool isProgressBadgeShown() const { return badgeShown; }
    float getProgress() const { return progress; }
    // The overlay takes clicks exactly when true, the inner list exactly when false.
    void setMouseInterception(bool intercept);

    // The inner list of sub-rows, made on first use.
    qn::FlexList& getInnerList();
    qn::FlexList* findInnerList() const { return innerList.get(); }
    void removeSubView(juce::Component* row);
    void clearSubViews();

    // 250 wide, 100 high plus the inner list's desired height; emits desiredSizeChanged.
    void updateDesiredSize();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(qn::View& child) override;
    void styleChanged(const std::string& name) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;

    juce::Label nameLabel;
    juce::Label formatLabel;
    juce::Label resolutionLabel;
    juce::Label lengthLabel;
    juce::Label audioLabel;
    juce::Label errorLabel;
    juce::TextButton removeButton;
    juce::TextButton badgeButton;
    qn::DragTargetOverlay overlay;

    Style<zk::Color> mainMarkerColour;
    Style<zk::Color> extraMarkerColour;
    Style<int> mainMarkerWidth;
    Style<int> extraMarkerWidth;

    zk::Strategy<bool(const qn::DragTargetOverlay::Details&)>& overlayInterest;
    zk::Strategy<void(const qn::DragTargetOverlay::Details&)>& overlayDrop;

    zk::Signal<> removeClicked{ zk::TTM_IMMEDIATE };
    zk::Signal<> destroyed{ zk::TTM_IMMEDIATE };
    zk::Signal<> desiredSizeChanged{ zk::TTM_IMMEDIATE };

    static constexpr int topPadding = 6;

private:
    void updateColours();
    // The bounds inside the margins less 6 pixels at the bottom.
    juce::Rectangle<int> paintingBox() const;

    int kind = Loading;
    juce::Image thumbnail;
    std::unique_ptr<juce::Drawable> audioIcon;
    std::shared_ptr<qn::FlexList> innerList;
    uint64_t selectionState = 2;
    float progress = 0.0f;
    std::string statusText;
    bool statusTextShown = false;
    bool badgeShown = false;
    bool footageStyle = false;
};
