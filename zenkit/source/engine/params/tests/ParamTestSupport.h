#pragma once

// Shared pieces of the parameter tests: a listener that records what reaches it, and a way to
// ask Python's standard library for an independent answer.

#include "core/tasks/ZKTask.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamBase.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace zktest {

// One call that reached a listener.
struct Heard
{
    bool value; // valueChanged (else stateChanged)
    zk::ChangeInfo info;
};

class RecordingListener : public zk::ParamListener
{
public:
    void valueChanged(zk::ParamBase&, zk::ChangeInfo info) override { add({ true, info }); }
    void stateChanged(zk::ParamBase&, zk::ChangeInfo info) override { add({ false, info }); }

    std::vector<Heard> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        heard.clear();
    }
    int valueCalls() const { return count(true, -1); }
    int stateCalls(int stateChange = -1) const { return count(false, stateChange); }

    // "V<source>" for valueChanged, "S<state change>/<source>" for stateChanged, in order.
    std::string trace() const
    {
        std::string out;
        for (const Heard& h : calls())
        {
            if (!out.empty())
                out += ' ';
            if (h.value)
                out += "V" + std::to_string(static_cast<int>(h.info.source));
            else
                out += "S" + std::to_string(h.info.stateChange) + "/" + std::to_string(static_cast<int>(h.info.source));
        }
        return out;
    }

private:
    void add(const Heard& h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(h);
    }
    int count(bool value, int stateChange) const
    {
        int n = 0;
        for (const Heard& h : calls())
            if (h.value == value && (value || stateChange < 0 || h.info.stateChange == stateChange))
                ++n;
        return n;
    }

    mutable std::mutex mutex;
    std::vector<Heard> heard;
};

// Runs a Python script with the text as its standard input and returns what it prints; the test
// fails (empty result) when Python cannot run.
inline std::string runPython(const std::string& script, const std::string& input = std::string())
{
    char scriptPath[] = "/tmp/zk_params_py_XXXXXX";
    char inputPath[] = "/tmp/zk_params_in_XXXXXX";
    const int scriptFd = mkstemp(scriptPath);
    const int inputFd = mkstemp(inputPath);
    if (scriptFd < 0 || inputFd < 0)
    {
        ADD_FAILURE() << "cannot make temporary files";
        return {};
    }
    ::close(scriptFd);
    ::close(inputFd);
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath, std::ios::binary) << input;
    const zk::testing::ProcessResult python =
        zk::testing::run({ "python3", scriptPath }, zk::testing::Output::Capture, inputPath);
    EXPECT_EQ(python.status, 0) << "python3 failed:\n" << script;
    const std::string output = python.status == 0 ? python.output : std::string();
    std::remove(scriptPath);
    std::remove(inputPath);
    return output;
}

// Python's XML parser reads the element and each of its children: one line each, the tag, then
// the attributes in document order.
inline std::string elementsByPython(const std::string& xml)
{
    return runPython("import sys, xml.etree.ElementTree as ET\n"
                     "e = ET.fromstring(sys.stdin.read())\n"
                     "for n in [e] + list(e):\n"
                     "    print(n.tag, ' '.join(k + '=' + v for k, v in n.attrib.items()))\n",
                     xml);
}

// The parameter's element as text (empty when it writes none).
inline std::string writeParam(zk::ParamBase& param, bool force)
{
    zk::XmlDocument document;
    zk::XmlNode* element = param.writeState(document, force);
    return element ? zk::XmlUtils::nodeToString(element) : std::string();
}

inline zk::XmlDocumentPtr parseXml(const std::string& text)
{
    auto document = zk::XmlUtils::loadXmlFromString(text, false);
    EXPECT_TRUE(document) << text;
    return document;
}

// A library root set up with no configuration bits (so with its parameter collection) for the
// test's lifetime.
class RootForTest
{
public:
    RootForTest(uint32_t bits = 0)
    {
        root = zk::Zenkit::create(bits);
        root->setup();
    }
    ~RootForTest()
    {
        root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::TaskManager::DeleteInstance();
    }
    RootForTest(const RootForTest&) = delete;
    RootForTest& operator=(const RootForTest&) = delete;

    zk::Zenkit* root = nullptr;
};

} // namespace zktest
