#include "tarnel/shell/TNApplication.h"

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
    fileLogger.reset(juce::FileLogger::createDefaultAppLogger(product, product + " log.txt",
                                                              product + " " + getVersionText(true), 128 * 1024));
    juce::Logger::setCurrentLogger(fileLogger.get());
}

void Application::deleteLogger()
{
    juce::Logger::setCurrentLogger(nullptr);
    fileLogger.reset();
}

juce::File Application::getLogFile()
{
    const juce::String product = getProductName();
    return juce::FileLogger::getSystemLogFileFolder().getChildFile(product).getChildFile(product + " log.txt");
}

} // namespace tarnel
