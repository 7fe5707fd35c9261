#pragma once

#include "animation/behaviour/ZKAnimator.h"
#include "core/ZKOptional.h"
#include "core/ZKVariant.h"
#include "core/signals/ZKSignal.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamDuration.h"
#include "params/parameters/ZKParamView.h"
#include "qn/widgets/QNComponentStrategy.h"
#include "qn/widgets/QNHeaders.h"
#include "qn/widgets/QNView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace qn {

// A row whose control takes the whole width.
struct NoHeader
{
};
// A row whose control starts after the name column, which stays empty.
struct Indent
{
};

// One control row of a parameter component: an optional header in the name column and the
// control. Moved, never copied.
struct ParamControlRow
{
    zk::variant<NoHeader, Indent, std::unique_ptr<PropertyHeader>> header;
    std::unique_ptr<juce::Component> control;
};

// A modifier view and the label beside it; either may be missing.
struct ModifierViewPair
{
    std::unique_ptr<juce::Component> left;
    std::unique_ptr<juce::Component> right;
};

// The strategies a parameter component asks; the system registers none.
struct ParamViewFactory
{
    using Signature = std::vector<ParamControlRow>(std::shared_ptr<zk::ParamBase> param, bool showModifiers,
                                                   zk::optional<zk::ParamView> view);
};
struct ModifierViewFactory
{
    using Signature = std::vector<ModifierViewPair>(std::shared_ptr<zk::ParamBase> param, const zk::ParamView* view);
};
struct ParamPopupFactory
{
    using Signature = juce::PopupMenu(std::shared_ptr<zk::ParamBase> param);
};

// One parameter as a block of rows from the nearest ParamViewFactory, with its animation's
// modifier views below them, a name column 87 px wide and the parameter's actions: reset on a
// right click, dragging it onto another editor, and its menu from the header. Message thread only.
class ParamComponent : public View, public zk::ParamListener, public juce::ActionBroadcaster
{
public:
    static constexpr int nameColumnWidth = 87;

    explicit ParamComponent(zk::optional<zk::ParamView> view = {});
    ~ParamComponent() override;

    void setParam(std::shared_ptr<zk::ParamBase> param);
    std::shared_ptr<zk::ParamBase> getParam() const { return param; }
    void setParamView(zk::ParamView view);
    void setDisplayName(std::string name);
    zk::optional<std::string> getDisplayName() const { return displayName; }
    zk::optional<zk::ParamView> getParamViewOverride() const { return paramViewOverride; }
    void setCustomComponent(std::unique_ptr<juce::Component> component);
    void setBackgroundColour(juce::Colour colour) { backgroundColour = colour; }
    void setHeaderColour(juce::Colour colour);
    void setDrawBottomLine(bool draw) { drawBottomLine = draw; }
    // The name column's own switch; "hideflags" hides the name besides it.
    void setNameVisible(bool visible);
    bool isNameVisible() const;
    void enableParamMenu();
    PropertyHeader* getHeader() const;
    bool isParamMenuEnabled() const;
    bool showsModifiers() const;

    const std::vector<ParamControlRow>& getRows() const { return rows; }
    const std::vector<ModifierViewPair>& getModifiers() const { return modifiers; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void childSizeChanged(View& child) override;

    void stateChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void valueChanged(zk::ParamBase& changed, zk::ChangeInfo info) override;
    void styleChanged(const std::string& name) override;

private:
    void setDesiredSize(int width, int height);
    void updateDesiredSize();
    void rebuildControls();
    void rebuildModifierViews();
    void attachRows();
    void layoutRows();
    void updateGridStepCount();
    void updateName();
    void updateHeaderMenu();
    void applyJustification();
    void applyNameVisibility();
    void leaveDurationParams();
    void animationUpdated(zk::AnimationUpdate update);
    void showParamMenu();
    static void paramMenuClosed(int chosen, ParamComponent* component);

    zk::Delegate<zk::ParamView> paramViewDelegate;
    zk::Delegate<zk::AnimationUpdate> animationDelegate;
    std::shared_ptr<zk::ParamBase> param;
    std::shared_ptr<zk::ParamDuration> durationParam;
    std::shared_ptr<zk::ParamBase> durationUnitParam;
    std::shared_ptr<zk::ParamBase> timelineParam;
    std::vector<ParamControlRow> rows;
    // Kept as pairs, so that a pair with one side missing leaves the others beside each other.
    std::vector<ModifierViewPair> modifiers;
    zk::optional<zk::ParamView> paramViewOverride;
    zk::optional<std::string> displayName;
    zk::optional<juce::Colour> backgroundColour;
    bool drawBottomLine = true;
    bool nameVisible = true;
    bool customComponent = false;
    zk::Delegate<> menuDelegate;
};

} // namespace qn
