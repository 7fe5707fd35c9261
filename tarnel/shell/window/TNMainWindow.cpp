#include "tarnel/shell/window/TNMainWindow.h"

namespace tarnel {

MainView::MainView()
{
    setOpaque(false);
}

MainWindow::MainWindow(const juce::String& title, bool)
    : juce::DocumentWindow(title, juce::Colours::transparentBlack, juce::DocumentWindow::allButtons)
{
    mainView = new MainView();
    setContentOwned(mainView, false);
    setResizable(true, false);
}

MainWindow::~MainWindow() = default;

void MainWindow::paint(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(getTitleBarArea());
    juce::DocumentWindow::paint(g);
}

void MainWindow::closeButtonPressed()
{
    if (juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace tarnel
