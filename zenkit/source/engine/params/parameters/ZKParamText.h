#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKRangedParam.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// A multi-line text that can be animated line by line. The whole text is edited in the string
// sub-parameter "Lines" (in the text's own container "Params"); the text parameter splits it into
// lines. Not animated, its value is the whole text; when an animation drives its normalised value
// the value becomes the line at that position.
//
// The lines are read on the render thread while another thread may split them again: every
// access to the list holds the lines lock (re-entrant); the count is also kept atomically.
class ParamText : public RangedParam<std::string>, public ParamListener
{
public:
    struct Lines
    {
        CriticalSection lock;
        std::vector<std::string> list;
    };

    static constexpr uint64_t noLine = ~uint64_t(0);

    ParamText(const std::string& name, const std::string& text);
    ~ParamText() override;

    // Sets the sub-parameter; the text parameter follows with the sub-parameter's change source.
    void setText(const std::string& text);
    std::string getText() const { return textParam->getValue(); }
    const std::shared_ptr<Param<std::string>>& getTextParam() const { return textParam; }
    std::string getValue() const override { return value.load(); }
    uint64_t getNumLines() const { return lineCount.load(std::memory_order_acquire); }
    // The first line equal to the text (byte-exact), or noLine.
    uint64_t getLineIndexByValue(const std::string& text) const;
    uint64_t denormalizedLineIndex(double x) const;
    // noLine unless animated and there are lines.
    uint64_t getAnimatedLineIndex() const;
    std::vector<std::string> getLines() const;

    // The line at the position, or the whole text when there are none.
    std::string denormalized(double normalized) const override;
    // The position of the line equal to the text; the current normalised value when none is.
    double normalized(std::string text) const override;
    // The description passed in is not used.
    void setStartValueNormalized(double start, ValueChangeInfo info) override;
    void setStopValueNormalized(double stop, ValueChangeInfo info) override;

    // Splits the sub-parameter's text at line feeds, as a stream's line reading does.
    void parseText();

    void pathChanged() override;
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    bool update(const TimeInfo& info) override;
    void stop(const TimeUnit& at) override;

    bool needsToWriteStateDerived() override { return true; }
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    // Splits and sets the value from the text (source XmlState) instead of announcing the read.
    void readStatePost() override;

    // ParamListener: follows "Lines".
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // Null unless the element has "name" and "value"; the caller owns the result.
    static ParamText* createParamFromXmlNode(const XmlNode* node);

private:
    mutable Lines lines;
    std::atomic<uint64_t> lineCount{ 0 };
    ParamContainer params;
    std::shared_ptr<Param<std::string>> textParam;
};

} // namespace zk
