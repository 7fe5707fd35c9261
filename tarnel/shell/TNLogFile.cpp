/*
 * Owns the process's single file logger and installs it as JUCE's current one; a second
 * createLogger keeps the first.
 */
#include "tarnel/shell/TNApplication.h"

#include "qn/app/QNXdgFolders.h"

#include <memory>

namespace tarnel {

namespace {

std::unique_ptr<juce::FileLogger> fileLogger;

} // namespace

void Application::createLogger()
{
    if (fileLogger)
        return;
    const juce::String product = getProductName();
    fileLogger = std::make_unique<juce::FileLogger>(getLogFile(), product + " " + getVersionText(true), 128 * 1024);
    juce::Logger::setCurrentLogger(fileLogger.get());
}

void Application::deleteLogger()
{
    // JUCE holds only a plain pointer to the current logger, so it is cleared before the object is
    // destroyed.
    juce::Logger::setCurrentLogger(nullptr);
    fileLogger.reset();
}

juce::File Application::getLogFile()
{
    const juce::String product = getProductName();
    // JUCE's own log folder here is ~/.config whatever XDG_CONFIG_HOME says.
    return qn::xdgConfigHome().getChildFile(product).getChildFile(product + " log.txt");
}

} // namespace tarnel
