#pragma once

// What the fixture instance and Dalgrid tests share: library fixtures made in a folder of the
// test's own, and listeners that write down what they heard.

#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNDalgridCollection.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureInstance.h"
#include "qn/dmx/QNFixtureLibrary.h"
#include "qn/dmx/QNFixtureSelection.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qntest {

class FixtureFolder
{
public:
    FixtureFolder() : folder(makeTemporaryFolder("zk-dalgrid")) {}
    ~FixtureFolder()
    {
        qn::FixtureSelection::getInstance().setSelectedFixture(nullptr);
        qn::DalgridCollection::deleteInstance();
        qn::FixtureLibrary::deleteInstance();
        folder.deleteRecursively();
    }

    // A library fixture: a pixel area of width x height in the format with gamma 2 when width is
    // not 0, then plain channels.
    std::shared_ptr<qn::Fixture> add(const std::string& name, int width, int height, const std::string& format,
                                     int plain = 0)
    {
        const juce::File file = folder.getChildFile(name + ".xml");
        {
            qn::Fixture made(file, width > 0);
            if (width > 0)
            {
                made.setPixelWidth(width);
                made.setPixelHeight(height);
                made.setColorFormat(format);
                made.setGamma(2.0);
            }
            for (int i = 0; i < plain; ++i)
                made.addParam(qn::Fixture::KindRange, -1);
            made.save();
        }
        qn::FixtureLibrary::getInstance().loadFixture(file);
        return qn::FixtureLibrary::getInstance().getFixtureByFile(file);
    }

    static std::string uuid(const std::shared_ptr<qn::Fixture>& fixture)
    {
        return fixture->getUuidString().toStdString();
    }

    juce::File folder;
};

// What a listener heard, as lines, from any thread.
class HeardLines
{
public:
    std::vector<std::string> take()
    {
        std::lock_guard hold(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

protected:
    void note(std::string line)
    {
        std::lock_guard hold(lock);
        lines.push_back(std::move(line));
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// "changed <fixture name>", with " size" when the pixel area changed size; "deleted".
class InstanceEvents : public qn::FixtureInstanceListener, public HeardLines
{
public:
    void fixtureChanged(qn::FixtureInstance& instance, bool pixelSizeChanged) override
    {
        note("changed " + instance.getFixtureName() + (pixelSizeChanged ? " size" : ""));
    }
    void fixtureInstanceDeleted(qn::FixtureInstance&) override { note("deleted"); }
};

// "<id>: <old> -> <new>".
class NameEvents : public qn::DalgridListener, public HeardLines
{
public:
    explicit NameEvents(int asynchronous = 0) : qn::DalgridListener(asynchronous) {}
    void nameChanged(const qn::Dalgrid& dalgrid, const std::string& oldName, const std::string& newName) override
    {
        note(std::to_string(dalgrid.getId()) + ": " + oldName + " -> " + newName);
    }
};

// A BGRA image whose pixel i is (blue, green, red) = (3i + 1, 3i + 2, 3i + 3) times the step.
inline std::vector<uint8_t> countingImage(size_t pixels, int step = 7)
{
    std::vector<uint8_t> image(pixels * 4);
    for (size_t i = 0; i < pixels; ++i)
    {
        image[4 * i + 0] = static_cast<uint8_t>((3 * i + 1) * step);
        image[4 * i + 1] = static_cast<uint8_t>((3 * i + 2) * step);
        image[4 * i + 2] = static_cast<uint8_t>((3 * i + 3) * step);
        image[4 * i + 3] = 255;
    }
    return image;
}

// Gamma 2 as the writer's table has it: the square, scaled and truncated.
inline int gamma2(int v)
{
    return v * v / 255;
}

} // namespace qntest
