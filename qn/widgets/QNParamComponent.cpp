/*
 * Builds the view of one parameter: rows of header and control, with modifier pairs stacked below
 * them. setParam registers with the parameter and its animator, then rebuildControls and
 * rebuildModifierViews get the child views from factories found through ui_strategy. Style
 * changes, parameter notifications and animator updates lead back to these rebuilds or to smaller
 * refreshes. Layout and desired size use the same height helpers, so the two agree on how tall
 * each band wants to be. A control supplied through setCustomComponent is kept, and
 * rebuildControls then does nothing.
 */
#include "qn/widgets/QNParamComponent.h"

#include "qn/app/QNWellFormedText.h"
#include "tarnel/coreext/ZKAnimatorParams.h"
#include "tarnel/coreext/ZKParamInputSenders.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "qn/widgets/QNParamBaseComponent.h"

#include <algorithm>

namespace qn {

namespace {

const std::string visibilityKey = style::visibility::id;
const std::string justificationKey = "textjustification";
const std::string menuEnabledKey = "parammenuenabled";
const std::string controlTypeKey = style::control_type::id;
const std::string hideFlagsKey = style::hide_flags::id;
const std::string nameEditableKey = style::name_editable::id;
const std::string draggableKey = style::draggable::id;
const std::string animationVisibilityKey = zk::ParamView::animation_visibility::id;
const std::string gridStepCountKey = "gridstepcount";

// Sent when the parameter menu is shown; paramMenuClosed follows it with None.
constexpr zk::ParamUserState menuShownState = static_cast<zk::ParamUserState>(7);

// Empty for null and for components that carry no style sheet.
zk::optional<style::ViewSize> desiredOf(const juce::Component* c)
{
    const auto* target = dynamic_cast<const StyleTarget*>(c);
    if (target == nullptr)
        return {};
    return target->style.get<style::desired_size>();
}

// The desired height wins over the current one, so a child that wants 24 but was squeezed to 10
// still counts as 24. Without this, a cramped layout would shrink the size the component asks for.
int heightOf(const juce::Component* c)
{
    if (c == nullptr)
        return 0;
    const auto desired = desiredOf(c);
    return desired ? desired->height : c->getHeight();
}

int widthOf(const juce::Component* c)
{
    if (c == nullptr)
        return 0;
    const auto desired = desiredOf(c);
    return desired ? desired->width : c->getWidth();
}

// Null when the row's header variant holds another alternative, so callers must check.
PropertyHeader* headerOf(const ParamControlRow& row)
{
    if (const auto* header = std::get_if<std::unique_ptr<PropertyHeader>>(&row.header))
        return header->get();
    return nullptr;
}

// A row's views take over the component's sheet.
void addChild(juce::Component& parent, juce::Component& child)
{
    if (auto* view = dynamic_cast<View*>(&child))
        if (auto* parentView = dynamic_cast<View*>(&parent))
        {
            parentView->addStyledChildView(*view, true);
            return;
        }
    parent.addAndMakeVisible(child);
}

// The modifier pair's band takes the view's height, or the label's without a view.
juce::Component* bandOf(const ModifierViewPair& pair)
{
    return pair.right ? pair.right.get() : pair.left.get();
}

} // namespace

ParamComponent::ParamComponent(zk::optional<zk::ParamView> view)
    : View("paramContainerComponent"),
      paramViewDelegate([this](zk::ParamView v) { setParamView(std::move(v)); }, zk::TTM_IMMEDIATE),
      animationDelegate([this](zk::AnimationUpdate update) { animationUpdated(update); }, zk::TTM_MESSAGE),
      menuDelegate([this] { showParamMenu(); }, zk::TTM_IMMEDIATE)
{
    // These are the keys styleChanged has branches for; a new branch there needs its key
    // registered here. The draggable and animation visibility entries are not listened to but read
    // at the time of use.
    listen(visibilityKey);
    listen(justificationKey);
    listen(menuEnabledKey);
    listen(controlTypeKey);
    listen(hideFlagsKey);
    listen(nameEditableKey);
    setDesiredSize(1000, 24);
    setVisible(true);
    if (view)
        setParamView(*view);
}

ParamComponent::~ParamComponent()
{
    View::observer.clear();
    // Queued animation updates would reach a component that is going: drop them unrun.
    animationDelegate.stopAllPendingTasks<false>();
    if (param)
    {
        param->getAnimator().updateSignal.detachDelegate(&animationDelegate);
        if (param->isListener(*this))
            param->removeListener(*this);
    }
    // The duration, unit and timeline parameters hold this component as a listener too and can
    // outlive it.
    leaveDurationParams();
    // The child views go while the members they refer to still exist: the first header has
    // menuDelegate attached and this component as mouse listener.
    modifiers.clear();
    rows.clear();
}

void ParamComponent::setDesiredSize(int width, int height)
{
    desiredSize = style::ViewSize{ width, height };
    sendActionMessage("childSizeChanged");
}

void ParamComponent::setParam(std::shared_ptr<zk::ParamBase> newParam)
{
    if (param)
    {
        // The old parameter has to be left before the move below, after which it can no longer be
        // reached from here.
        if (param->isListener(*this))
            param->removeListener(*this);
        param->getAnimator().updateSignal.detachDelegate(&animationDelegate);
    }
    param = std::move(newParam);
    if (!param)
    {
        // The next parameter then gets its controls from the factory again.
        customComponent = false;
    }
    else
    {
        param->addListener(*this, true);
        param->getAnimator().updateSignal.attachDelegate(&animationDelegate);
        if (customComponent)
        {
            // A custom control stays in place and is only handed the new parameter, provided it is
            // a ParamBaseComponent.
            if (!rows.empty())
                if (auto* base = dynamic_cast<ParamBaseComponent*>(rows.front().control.get()))
                    base->setParam(param);
            updateName();
        }
        else
        {
            rebuildControls();
            rebuildModifierViews();
        }
    }
    updateHeaderMenu();
}

void ParamComponent::setParamView(zk::ParamView view)
{
    if (!view.empty())
    {
        // Entries are laid over the sheet one by one; those the view does not name keep their
        // values.
        for (const auto& [id, property] : view)
            style[id] = property.getValue();
        // Entries new to the sheet reach the rows already there.
        passStyleOnToChildren();
    }
    // Stored even when empty, since the factories receive it at the next rebuild.
    paramViewOverride = view;
    for (auto& row : rows)
        if (auto* base = dynamic_cast<ParamBaseComponent*>(row.control.get()))
            base->setParamView(view);
}

void ParamComponent::setDisplayName(std::string name)
{
    displayName = std::move(name);
    updateName();
}

void ParamComponent::setCustomComponent(std::unique_ptr<juce::Component> component)
{
    if (!component)
        return;
    // From here on rebuildControls returns early, so it cannot replace the given component.
    customComponent = true;
    rows.clear();
    ParamControlRow row;
    // Created without text; attachRows calls updateName, which fills it in once there is a
    // parameter.
    row.header = std::make_unique<PropertyHeader>(std::string(), std::string());
    row.control = std::move(component);
    rows.push_back(std::move(row));
    attachRows();
}

void ParamComponent::setHeaderColour(juce::Colour colour)
{
    if (auto* header = getHeader())
        header->style[style::primary_color::id] = toZkColor(colour);
}

// Only the first row's header stands for the component: name, menu, justification and visibility
// are not applied to the headers of later rows.
PropertyHeader* ParamComponent::getHeader() const
{
    return rows.empty() ? nullptr : headerOf(rows.front());
}

void ParamComponent::setNameVisible(bool visible)
{
    // Without a header the request is dropped, not kept for a header that comes later.
    if (getHeader() != nullptr)
        nameVisible = visible;
    applyNameVisibility();
}

bool ParamComponent::isNameVisible() const
{
    const int flags = readStyle<int>(*this, hideFlagsKey).value_or(zk::ParamView::HF_HIDE_NONE);
    return (flags & zk::ParamView::HF_HIDE_NAME) == 0 && nameVisible;
}

void ParamComponent::applyNameVisibility()
{
    // The flag and nameVisible stay apart: clearing the flag shows the name again unless
    // setNameVisible(false) hid it.
    if (auto* header = getHeader())
        header->setVisible(isNameVisible());
    repaint();
    layoutRows();
}

void ParamComponent::enableParamMenu()
{
    style[menuEnabledKey] = true;
    rebuildControls();
}

bool ParamComponent::isParamMenuEnabled() const
{
    // A missing style entry counts as enabled, but a parameter that allows animation is required
    // in every case.
    return param && param->isAnimationEnabled() && readStyle<bool>(*this, menuEnabledKey).value_or(true);
}

bool ParamComponent::showsModifiers() const
{
    const int controlType = readStyle<int>(*this, controlTypeKey).value_or(0);
    // A colour parameter with control type 0, or with none set, shows no modifiers. Without a
    // parameter the cast gives null and the style entry below decides.
    if (controlType == 0 && dynamic_cast<const zk::ParamColor*>(param.get()) != nullptr)
        return false;
    const auto animationVisibility = readStyle<int>(*this, animationVisibilityKey);
    return !animationVisibility || *animationVisibility == 0;
}

void ParamComponent::updateHeaderMenu()
{
    if (auto* header = getHeader())
        header->setMenuEnabled(isParamMenuEnabled());
}

void ParamComponent::applyJustification()
{
    auto* header = getHeader();
    if (header == nullptr)
        return;
    const auto justification = readStyle<int>(*this, justificationKey);
    // A missing entry or 1 aligns right, and other values align left.
    header->setJustification(!justification || *justification == 1 ? juce::Justification::centredRight
                                                                      : juce::Justification::centredLeft);
}

void ParamComponent::leaveDurationParams()
{
    // Each of the three may be null or no longer registered, so both are checked. Resetting them
    // afterwards keeps valueChanged from matching a parameter that was left.
    for (auto* held : { static_cast<zk::ParamBase*>(durationParam.get()), durationUnitParam.get(), timelineParam.get() })
        if (held != nullptr && held->isListener(*this))
            held->removeListener(*this);
    durationParam.reset();
    durationUnitParam.reset();
    timelineParam.reset();
}

void ParamComponent::rebuildControls()
{
    if (!param || customComponent)
        return;
    // The animator may now have a different phase source or timeline, so the old parameters are
    // released before the current ones are looked up.
    leaveDurationParams();
    const auto& animator = param->getAnimator();
    if (auto duration = zk::getPhaseSourceDurationParam(animator))
    {
        durationParam = duration;
        durationParam->addListener(*this, true);
        // The assignment inside the condition is intended: the unit is stored, and listened to
        // only if there is one.
        if ((durationUnitParam = duration->getDurationType()))
            durationUnitParam->addListener(*this, true);
    }
    if ((timelineParam = zk::getTimelineSecondParam(animator)))
        timelineParam->addListener(*this, true);
    updateGridStepCount();

    std::vector<ParamControlRow> made;
    if (auto* factory = ui_strategy::findStrategy<ParamViewFactory>(*this, true))
        made = (*factory)(param, showsModifiers(), paramViewOverride);
    // The new rows are complete before the old ones are destroyed here. Without a factory the list
    // is empty and the component ends up with no rows.
    rows = std::move(made);
    attachRows();
}

void ParamComponent::attachRows()
{
    for (auto& row : rows)
    {
        if (auto* header = headerOf(row))
            addChild(*this, *header);
        if (row.control)
            addChild(*this, *row.control);
    }
    if (auto* header = getHeader())
    {
        applyJustification();
        header->setMenuEnabled(isParamMenuEnabled());
        header->menuRequested.attachDelegate(&menuDelegate);
        // Listens to the header's children as well, so presses and drags on the name reach
        // mouseDown and mouseDrag of this component.
        header->addMouseListener(this, true);
        header->setVisible(isNameVisible());
    }
    updateName();
    layoutRows();
    updateDesiredSize();
}

void ParamComponent::rebuildModifierViews()
{
    for (auto& pair : modifiers)
    {
        if (pair.right)
        {
            // Mirrors addChild, which adds a View through the styled call and other components
            // plainly. Everything is taken out of the component before clear destroys it.
            if (auto* view = dynamic_cast<View*>(pair.right.get()))
                removeChildView(*view);
            else
                removeChildComponent(pair.right.get());
        }
        if (pair.left)
            removeChildComponent(pair.left.get());
    }
    modifiers.clear();
    if (param && showsModifiers())
        if (auto* factory = ui_strategy::findStrategy<ModifierViewFactory>(*this, true))
        {
            auto made = (*factory)(param, paramViewOverride ? &*paramViewOverride : nullptr);
            for (auto& pair : made)
            {
                // Dropping empty pairs means bandOf finds a component for every stored pair.
                if (!pair.left && !pair.right)
                    continue;
                if (pair.right)
                    addChild(*this, *pair.right);
                if (pair.left)
                    addAndMakeVisible(*pair.left, -1);
                modifiers.push_back(std::move(pair));
            }
        }
    // Runs after the new pairs are stored, because it writes into the style of their right-hand
    // views.
    updateGridStepCount();
    updateDesiredSize();
    layoutRows();
}

void ParamComponent::updateGridStepCount()
{
    double steps = 0.0;
    if (auto* unit = dynamic_cast<zk::ParamChoice<int>*>(durationUnitParam.get()); unit != nullptr && durationParam)
        if (unit->getValue() == 2)
            steps = durationParam->getValue();
    for (auto& pair : modifiers)
        if (auto* target = dynamic_cast<StyleTarget*>(pair.right.get()))
            target->style[gridStepCountKey] = steps;
}

void ParamComponent::updateName()
{
    if (!param)
        return;
    const std::string& alt = param->getAltName();
    // The component's name skips the alternative name, which only the header uses. With the name
    // "Cutoff", the alternative "Cut" and no display name, the component is called "Cutoff" and
    // the header shows "Cut". A display name overrides both, even when it is an empty string.
    setName(qn::textFromUtf8(displayName ? *displayName : param->getName()));
    if (auto* header = getHeader())
        header->setText(displayName ? *displayName : !alt.empty() ? alt : param->getName());
}

void ParamComponent::layoutRows()
{
    const int width = getWidth();
    const int nameWidth = std::min(width, nameColumnWidth);
    int top = 0;
    const auto band = [&](const juce::Component* c) {
        // Each band gets at most the height that is left. In a component 40 high, two rows that
        // want 24 get 24 and 16, and anything further gets 0.
        const int h = std::clamp(heightOf(c), 0, std::max(0, getHeight() - top));
        const juce::Rectangle<int> r(0, top, width, h);
        top += h;
        return r;
    };
    for (auto& row : rows)
    {
        auto r = band(row.control.get());
        if (!row.control)
            continue;
        // This alternative has no header component but keeps the name column blank, so the control
        // lines up with the named rows. With a hidden header or none, the control takes the full
        // width.
        if (row.header.index() == 1)
        {
            r.removeFromLeft(nameWidth);
        }
        else if (auto* header = headerOf(row); header != nullptr && header->isVisible())
        {
            header->setBounds(r.removeFromLeft(nameWidth));
        }
        row.control->setBounds(r);
    }
    for (auto& pair : modifiers)
    {
        // The left part is always cut to the name column, whether or not the name is visible, and
        // stays blank if the pair has no left component.
        auto r = band(bandOf(pair));
        const auto left = r.removeFromLeft(nameWidth);
        if (pair.left)
            pair.left->setBounds(left);
        if (pair.right)
            pair.right->setBounds(r);
    }
}

// Width is the widest part and height the sum of the bands: two rows of 24 and a modifier of 40
// ask for 88. Header heights and the widths of left-hand modifier components do not count.
void ParamComponent::updateDesiredSize()
{
    int width = 0, height = 0;
    for (const auto& row : rows)
    {
        if (auto* header = headerOf(row))
            width = std::max(width, widthOf(header));
        width = std::max(width, widthOf(row.control.get()));
        height += heightOf(row.control.get());
    }
    for (const auto& pair : modifiers)
    {
        width = std::max(width, widthOf(pair.right.get()));
        height += heightOf(bandOf(pair));
    }
    setDesiredSize(width, height);
}

void ParamComponent::resized()
{
    layoutRows();
}

void ParamComponent::childSizeChanged(View&)
{
    // Announces the new size first, then fits the children into the bounds the component has at
    // that moment.
    updateDesiredSize();
    layoutRows();
}

void ParamComponent::paint(juce::Graphics& g)
{
    if (backgroundColour)
        g.fillAll(*backgroundColour);
    if (isNameVisible())
    {
        g.setColour(juce::Colours::black);
        // The line takes the last pixel of the name column, directly left of where the controls
        // start.
        g.fillRect(nameColumnWidth - 1, 0, 1, getHeight());
    }
}

void ParamComponent::paintOverChildren(juce::Graphics& g)
{
    if (!drawBottomLine)
        return;
    g.setColour(juce::Colours::black);
    g.fillRect(getLocalBounds().removeFromBottom(std::min(getHeight(), 1)));
}

void ParamComponent::styleChanged(const std::string& name)
{
    if (name == visibilityKey)
    {
        const auto visibility = readStyle<int>(*this, visibilityKey);
        // A missing entry or 0 means visible, and any other value hides the component.
        setVisible(!visibility || *visibility == 0);
        updateDesiredSize();
    }
    else if (name == menuEnabledKey)
    {
        if (param)
            updateHeaderMenu();
    }
    else if (name == justificationKey)
    {
        applyJustification();
    }
    else if (name == controlTypeKey)
    {
        rebuildControls();
    }
    else if (name == hideFlagsKey)
    {
        applyNameVisibility();
    }
    else if (name == nameEditableKey)
    {
        if (auto* header = getHeader())
            header->setEditable(readStyle<bool>(*this, nameEditableKey).value_or(false));
    }
}

void ParamComponent::valueChanged(zk::ParamBase& changed, zk::ChangeInfo)
{
    // One listener serves several parameters, so the sender is told apart by address. A new unit
    // or timeline value rebuilds the controls, while a new duration only needs its step count
    // passed on.
    if ((durationUnitParam && &changed == durationUnitParam.get()) || (timelineParam && &changed == timelineParam.get()))
    {
        if (showsModifiers())
            rebuildControls();
    }
    else if (durationParam && &changed == durationParam.get())
    {
        updateGridStepCount();
    }
}

void ParamComponent::stateChanged(zk::ParamBase& changed, zk::ChangeInfo info)
{
    // The duration, unit and timeline parameters report here too; only the main parameter's state
    // matters.
    if (!param || &changed != param.get())
        return;
    if ((info.stateChange == zk::StateChange_Read || info.stateChange == zk::StateChange_Appearance) && showsModifiers())
    {
        rebuildControls();
        rebuildModifierViews();
    }
}

void ParamComponent::animationUpdated(zk::AnimationUpdate update)
{
    // Updates are queued, so one may arrive after the parameter has been taken away.
    if (!param || !showsModifiers())
        return;
    // A changed chain can alter the modifier pairs as well as the controls, so both are rebuilt; a
    // new phase source rebuilds the controls alone.
    if (update == zk::AnimationUpdate::AnimationChainChanged)
    {
        rebuildControls();
        rebuildModifierViews();
    }
    else if (update == zk::AnimationUpdate::PhaseSourceChanged)
    {
        rebuildControls();
    }
}

void ParamComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && param)
        zk::sendParamInput<zk::ParamReset>(true, param, zk::ChangeSource::GUIRightMouse, {}, zk::MessageGroup::Single);
}

void ParamComponent::mouseDrag(const juce::MouseEvent& e)
{
    // Still true while the movement is small enough to count as a click, so a slightly shaky press
    // starts no drag.
    if (e.mouseWasClicked())
        return;
    if (!readStyle<bool>(*this, draggableKey).value_or(true) || !isParamMenuEnabled())
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    // mouseDrag keeps arriving during a drag, and this check stops a second one from being
    // started.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    container->startDragging("ParamComponent", this, juce::ScaledImage(), false, nullptr);
}

void ParamComponent::showParamMenu()
{
    if (!param)
        return;
    auto* factory = ui_strategy::findStrategy<ParamPopupFactory>(*this, true);
    if (factory == nullptr)
        return;
    juce::PopupMenu menu = (*factory)(param);
    zk::sendParamInput<zk::ParamUserStateChange>(menuShownState, param, zk::ChangeSource::GUI, {},
                                                 zk::MessageGroup::Single);
    // Returns at once while the menu is still open, so the user state can only be ended in the
    // callback.
    menu.showMenuAsync(juce::PopupMenu::Options().withMaximumNumColumns(1),
                       juce::ModalCallbackFunction::forComponent(&ParamComponent::paramMenuClosed, this));
}

// The result is ignored: choosing an entry and dismissing the menu both end the user state in the
// same way.
void ParamComponent::paramMenuClosed(int, ParamComponent* component)
{
    // Null once the component is gone: nothing is sent then.
    if (component == nullptr || !component->param)
        return;
    zk::sendParamInput<zk::ParamUserStateChange>(zk::ParamUserState::None, component->param, zk::ChangeSource::GUI, {},
                                                 zk::MessageGroup::Single);
}

} // namespace qn
