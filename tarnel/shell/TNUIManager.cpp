#include "tarnel/shell/TNUIManager.h"

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "gfx/ZKDisplayCollection.h"

namespace tarnel {

namespace {

// JUCE keeps its menu windows private; on the desktop they are the temporary windows that take
// clicks but no keys (tooltips take neither).
bool isPopupMenuOnDesktop()
{
    constexpr int menuFlags = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isVisible())
            if (auto* peer = c->getPeer())
            {
                const int flags = peer->getStyleFlags();
                if ((flags & menuFlags) == menuFlags && (flags & juce::ComponentPeer::windowIgnoresMouseClicks) == 0)
                    return true;
            }
    return false;
}

} // namespace

UIManager::PointerState UIManager::PointerState::system()
{
    PointerState state;
    state.isAnyButtonDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); };
    state.isPopupMenuShowing = [] { return isPopupMenuOnDesktop(); };
    state.getScreenPosition = [] { return juce::Desktop::getMousePosition(); };
    return state;
}

UIManager::UIManager(preferences::View& viewPreferences, MainWindow& window, PointerState pointerState,
                     std::shared_ptr<zk::DisplayInfoSource> displaySource)
    : preferences(viewPreferences), deviceDetector(std::make_unique<zk::DeviceChangeDetector>()),
      displayCollection(std::make_unique<zk::DisplayCollection>(*deviceDetector, std::move(displaySource))),
      mainWindow(window), mainView(window.getMainView()), pointer(std::move(pointerState))
{
}

UIManager::~UIManager() = default;

void UIManager::valueChanged(zk::ParamBase&, zk::ChangeInfo) {}
void UIManager::setFullscreen(bool) {}
void UIManager::setPlaylistVisible(bool, bool) {}
void UIManager::setWindowSizeForVideo(juce::Rectangle<int>, zk::optional<double>) {}
void UIManager::fitWindowToDisplay(juce::Rectangle<int>) {}

void UIManager::setWindowTitle(const juce::String& name, zk::optional<double> zoom)
{
    mainWindow.setName(makeWindowTitle(name, zoom));
}

juce::String UIManager::makeWindowTitle(const juce::String& name, zk::optional<double> zoom)
{
    if (!zoom)
        return name;
    return name + " - Zoom " + juce::String(int(*zoom * 100.0 + 0.5)) + "%";
}

juce::Point<int> UIManager::getWindowCentre() const
{
    const auto b = mainWindow.getBounds();
    return { b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2 };
}

void UIManager::attachMenu()
{
    menu.attach(&mainWindow, menuBarHeight);
}

void UIManager::setMenuCallback(int index, TarnelMenu::Factory factory)
{
    menu.setMenuFactory(index, std::move(factory));
}

void UIManager::timerCallback() {}
void UIManager::applyPlaylistVisible(bool) {}
void UIManager::updateVideoArea() {}
void UIManager::onPointerActivity() {}

juce::BorderSize<int> UIManager::getVideoChrome() const
{
    return {};
}

void UIManager::centreWindowOnDisplay(juce::Rectangle<int>, double, double) {}

} // namespace tarnel
