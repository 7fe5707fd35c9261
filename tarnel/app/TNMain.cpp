#include "qn/app/QNWellFormedText.h"
#include "tarnel/shell/TNInstanceForwarder.h"
#include "tarnel/shell/TNTarnel.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// JUCE's GLX context never frees the visual glXGetVisualFromFBConfig gives it, once per
// attachment; the leak is JUCE's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:juce::OpenGLContext::CachedImage::CachedImage\n";
}
#endif

namespace {

// The socket the next processes hand their command lines to, bound before JUCE starts so that a
// process started meanwhile finds it; frames wait there until the application can take them.
std::unique_ptr<tarnel::InstanceListener> listener;

// The application with the socket's end: texts arrive once it has come up, and none after it
// began to go down.
class ListeningTarnel : public tarnel::Tarnel
{
public:
    void initialise(const juce::String& commandLine) override
    {
        tarnel::Tarnel::initialise(commandLine);
        if (listener)
            listener->start([this](const juce::String& text) { anotherInstanceStarted(text); });
    }
    void shutdown() override
    {
        if (listener)
            listener->stop();
        tarnel::Tarnel::shutdown();
    }
};

juce::JUCEApplicationBase* createTarnel()
{
    return new ListeningTarnel();
}

// The arguments as JUCE reads them: each mended into well-formed UTF-8 (JUCE makes each argument
// a string through the pointer constructor that overruns on malformed bytes), and each naming a
// file relative to the working folder made absolute, as the command line's file list wants.
class Arguments
{
public:
    Arguments(int argc, const char* const* argv)
    {
        qn::WellFormedArguments mended(argc, argv);
        juce::StringArray rest;
        for (int i = 1; i < mended.argc(); ++i)
            rest.add(juce::String::fromUTF8(mended.argv()[i]));
        commandLine = tarnel::forwardedCommandLine(rest, juce::File::getCurrentWorkingDirectory());
        texts.push_back(argc > 0 ? mended.argv()[0] : "tarnel");
        for (const juce::String& argument : tarnel::withAbsolutePaths(rest, juce::File::getCurrentWorkingDirectory()))
            texts.push_back(argument.toStdString());
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        pointers.push_back(nullptr);
    }

    int argc() const { return int(texts.size()); }
    const char** argv() { return pointers.data(); }
    // What a running instance is handed.
    juce::String commandLine;

private:
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};

} // namespace

int main(int argc, char* argv[])
{
    // JUCE keeps pointers to the arguments for the whole run.
    static Arguments arguments(argc, argv);

    // A running instance takes this process's text; this one then ends before any file, log or
    // window of its own.
    const std::string socketPath = tarnel::instanceSocketPath();
    if (!socketPath.empty())
    {
        const juce::String& text = arguments.commandLine;
        const tarnel::ForwardResult result =
            tarnel::forwardToRunningInstance(socketPath, std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        if (result == tarnel::ForwardResult::sent)
            return 0;
        // A running instance that did not take the text: a second one beside it would share its
        // settings and log, so this one ends with a word on standard error.
        if (result == tarnel::ForwardResult::failed)
        {
            std::fprintf(stderr, "tarnel: the running instance did not take these files (%s)\n",
                         text.getNumBytesAsUTF8() > tarnel::forwarding::kMaxTextBytes ? "too long a list" : "no answer");
            return 1;
        }
        if (result == tarnel::ForwardResult::noInstance)
        {
            listener = std::make_unique<tarnel::InstanceListener>(::getuid());
            if (!listener->listen(socketPath))
                listener.reset();
        }
    }

    juce::JUCEApplicationBase::createInstance = createTarnel;
    const int status = juce::JUCEApplicationBase::main(arguments.argc(), arguments.argv());
    listener.reset();
    return status;
}
