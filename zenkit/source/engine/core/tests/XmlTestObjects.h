#pragma once

#include "core/ZKApplicationInterface.h"
#include "core/xml/ZKXmlCapable.h"

#include <memory>
#include <vector>

namespace zktest {

// A small state object: one number attribute and child objects.
class TestState : public zk::XmlCapable
{
public:
    explicit TestState(const std::string& nodeName, const std::string& name = {}) : XmlCapable(nodeName, name) {}
    TestState(const TestState& other) : XmlCapable(other), value(other.value) {}
    TestState(TestState&& other) = default;

    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override
    {
        zk::XmlNode* element = createElement(pool);
        element->append_attribute(zk::createAttribute(pool, "value", value));
        for (auto& child : children)
            child->appendAndWrite(element, pool, force);
        return element;
    }
    void readStateDerived(const zk::XmlNode* node) override
    {
        ++reads;
        zk::readAttribute(node->first_attribute("value"), &value);
        for (auto& child : children)
            child->findAndRead(node);
    }
    bool needsToWriteStateDerived() override { return value != 0.0; }
    void readStatePre() override { calls += "pre,"; }
    void readStatePost() override { calls += "post,"; }
    void setAltNameIsState(bool b) { altNameIsState = b; }

    TestState& addChild(const std::string& nodeName, const std::string& name)
    {
        children.push_back(std::make_unique<TestState>(nodeName, name));
        return *children.back();
    }

    double value = 0.0;
    int reads = 0;
    std::string calls;
    std::vector<std::unique_ptr<TestState>> children;
};

class TestApplication : public zk::ApplicationInterface
{
public:
    int getVersionMajor() const override { return 2; }
    int getVersionMinor() const override { return 1; }
    int getVersionMicro() const override { return 0; }
    int getRevision() const override { return 1234; }
    std::string getApplicationName() const override { return "Tarnel"; }
};

} // namespace zktest
