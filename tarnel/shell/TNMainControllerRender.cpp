/*
 * Ties the render manager to the controller's window. Attaching hands it the draw function, the
 * window and the sizes, and the component callbacks then keep the video area in step with the
 * layout. Apart from detachRenderListeners, the methods from attachRenderManager on use
 * renderManager without a null test, so it must exist before they run.
 */
#include "tarnel/shell/TNMainController.h"

#include "tarnel/shell/render/TNRenderManager.h"
#include "tarnel/shell/window/TNMainView.h"
#include "tarnel/shell/window/TNMainWindow.h"

namespace tarnel {

void MainController::RenderManagerDeleter::operator()(RenderManager* manager) const
{
    delete manager;
}

std::unique_ptr<RenderManager, MainController::RenderManagerDeleter> MainController::makeRenderManager()
{
    return std::unique_ptr<RenderManager, RenderManagerDeleter>(new RenderManager());
}

void MainController::attachRenderManager()
{
    // The render thread draws the player.
    renderManager->setRenderFunction([this](zk::Renderer& renderer) { renderPlayer(renderer); });
    renderManager->attachTo(mainWindow);
    renderManager->setSize(mainView.getWidth(), mainView.getHeight());
    placeVideoArea();
    mainView.addComponentListener(this);
    // The video area depends on the view's bounds and on the window's height, so both are watched;
    // detachRenderListeners has to undo both.
    mainWindow.addComponentListener(this);
}

void MainController::drawWindowAgain()
{
    renderManager->requestFrame();
}

void MainController::detachRenderListeners()
{
    mainWindow.removeComponentListener(this);
    mainView.removeComponentListener(this);
}

void MainController::placeVideoArea()
{
    // The GL surface is the whole window, its title bar and border included.
    renderManager->setViewArea(mainWindow.getLocalArea(&mainView, mainView.getLocalBounds()), mainWindow.getHeight());
}

void MainController::componentMovedOrResized(juce::Component&, bool, bool)
{
    placeVideoArea();
}

void MainController::stopRendering()
{
    // The empty function takes the place of the lambda that captured this.
    renderManager->setRenderFunction({});
}

void MainController::detachRenderManager()
{
    renderManager->detach();
}

void MainController::setRenderRunning(bool running)
{
    renderManager->setRunning(running);
}

void MainController::setRenderSize(int width, int height)
{
    renderManager->setSize(width, height);
}

} // namespace tarnel
