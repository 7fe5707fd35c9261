#include "tarnel/shell/TNMainController.h"

#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/window/TNMainWindow.h"

#include "core/ZKLogger.h"

namespace tarnel {

MainController::MainController(Application&, MainWindow& window, MainView& view) : mainWindow(window), mainView(view)
{
    zk::Logger::Instance().Print(zk::INFO, "Init render manager");
    renderManager = std::make_unique<RenderManager>();
    renderManager->setRenderFunction([](zk::Renderer&) {});
    renderManager->attachTo(mainWindow);
    renderManager->setSize(mainView.getWidth(), mainView.getHeight());
    placeVideoArea();
    mainView.addComponentListener(this);
    mainWindow.addComponentListener(this);
}

MainController::~MainController()
{
    mainWindow.removeComponentListener(this);
    mainView.removeComponentListener(this);
    renderManager.reset();
}

void MainController::placeVideoArea()
{
    // The GL surface is the whole window, its title bar and border included.
    renderManager->setViewArea(mainWindow.getLocalArea(&mainView, mainView.getLocalBounds()), mainWindow.getHeight());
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

void MainController::componentMovedOrResized(juce::Component&, bool, bool)
{
    placeVideoArea();
}

} // namespace tarnel
