/*
 * Runs a Python HTTP server as a child process and reads back the requests it logged. The
 * constructor writes the plan to a temporary folder, starts the script and waits for the line that
 * names its port. A test checks ready() before it uses base(), lets the client run, then calls
 * requests() to parse the log file. The free functions answer and body build the values that go
 * into the plan.
 */
#pragma once

#include "testing/ZKTestProcess.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace footagetest {

using namespace std::chrono_literals;

// One request as the loopback server logged it.
struct LoggedRequest
{
    std::string line;
    // Pairs in a vector, not a map, so repeated headers and their order survive.
    std::vector<std::pair<std::string, std::string>> headers;

    // Compares names without case and returns the first match. A missing header and an empty one
    // both give "", so use has() to tell them apart.
    std::string header(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (juce::String(k).equalsIgnoreCase(juce::String(name)))
                return v;
        return {};
    }
    bool has(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (juce::String(k).equalsIgnoreCase(juce::String(name)))
                return true;
        return false;
    }
};

// The footage server of tests/data/footage_server.py on 127.0.0.1 at a free port, answering from
// a plan: request target to answer (a JSON object). It ends by itself after its deadline; the
// destructor ends it sooner.
class FootageServer
{
public:
    explicit FootageServer(const std::map<std::string, juce::var>& plan, std::vector<std::string> extra = {})
        : folder(qntest::makeTemporaryFolder("footage-server"))
    {
        // The juce::var made from this pointer below takes shared ownership of the object, so
        // there is no delete.
        auto* object = new juce::DynamicObject();
        for (const auto& [target, answer] : plan)
            object->setProperty(juce::Identifier(juce::String(target)), answer);
        const juce::File planFile = folder.getChildFile("plan.json");
        planFile.replaceWithText(juce::JSON::toString(juce::var(object)));
        const juce::File script = juce::File(ZK_TEST_DATA_DIR).getChildFile("footage_server.py");
        zk::testing::Argv argv{ "python3", script.getFullPathName().toStdString(), "--plan",
                                planFile.getFullPathName().toStdString(), "--log", logFile().getFullPathName().toStdString(),
                                "--deadline", "120" };
        // Extra arguments go after the fixed ones, for example "--cert" and a path for a TLS
        // server.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // No proxy of the environment comes between the client and this server.
        process = std::make_unique<zk::testing::ChildProcess>(
            argv, std::vector<std::string>{ "http_proxy=", "https_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=" },
            zk::testing::Output::Capture);
        // A child that did not start leaves port at 0, which ready() reports as false.
        if (!process->started())
            return;
        const std::string line = process->readLine(60s);
        // "PORT 8123" gives 8123. Another line, or none within the 60 seconds, leaves port at 0.
        if (line.rfind("PORT ", 0) == 0)
            port = std::atoi(line.c_str() + 5);
    }

    ~FootageServer()
    {
        if (process)
        {
            // The child is ended and waited for before the folder goes, since its log file lies in
            // there.
            process->signal(SIGKILL);
            process->waitFor(30s);
        }
        folder.deleteRecursively();
    }

    bool ready() const { return port > 0; }
    std::string base(const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }

    // Parses the whole log anew on each call, so the result holds the requests since the start,
    // not just those since the last call.
    std::vector<LoggedRequest> requests() const
    {
        std::vector<LoggedRequest> out;
        juce::StringArray lines;
        lines.addLines(logFile().loadFileAsString());
        for (const auto& text : lines)
        {
            if (text.trim().isEmpty())
                continue;
            const juce::var entry = juce::JSON::parse(text);
            LoggedRequest request;
            request.line = entry.getProperty("line", "").toString().toStdString();
            // getArray() gives null when the entry has no header list, and the request then keeps
            // an empty one.
            if (const auto* headers = entry.getProperty("headers", juce::var()).getArray())
                for (const auto& pair : *headers)
                    request.headers.emplace_back(pair[0].toString().toStdString(), pair[1].toString().toStdString());
            out.push_back(request);
        }
        return out;
    }

    // Declared before process because the constructor builds the file paths from it.
    const juce::File folder;

private:
    juce::File logFile() const { return folder.getChildFile("requests.log"); }

    std::unique_ptr<zk::testing::ChildProcess> process;
    int port = 0;
};

inline juce::var answer(std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [k, v] : fields)
        object->setProperty(juce::Identifier(k), v);
    return juce::var(object);
}

// body("[]") gives an object with status 200 and the text "[]" as its body.
inline juce::var body(const std::string& text, int status = 200)
{
    return answer({ { "status", status }, { "body", juce::String(text) } });
}

} // namespace footagetest
