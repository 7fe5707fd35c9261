#include "tarnel/shell/TNMainController.h"

#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "core/ZKLogger.h"

namespace tarnel {

MainController::MainController(Application&, MainWindow& mainWindow, MainView& view) : mainView(view)
{
    zk::Logger::Instance().Print(zk::INFO, "Init render manager");
    renderManager = std::make_unique<RenderManager>();
    renderManager->setRenderFunction([](zk::Renderer&) {});
    renderManager->attachTo(mainWindow);
    renderManager->setSize(mainView.getWidth(), mainView.getHeight());
    mainView.addComponentListener(this);
}

MainController::~MainController()
{
    mainView.removeComponentListener(this);
    renderManager.reset();
}

void MainController::handleCommandLine(const juce::String&) {}

bool MainController::confirmQuit()
{
    return true;
}

void MainController::prepareForShutdown()
{
    shuttingDown = true;
    renderManager->detach();
}

void MainController::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    if (wasResized)
        renderManager->setSize(component.getWidth(), component.getHeight());
}

} // namespace tarnel
