/*
 * Keeps two views of one text: the whole string in the sub-parameter and the list of lines split
 * from it. An edit lands in the sub-parameter, whose callback into valueChanged splits the text
 * again and then sets this parameter's own value. Positions from 0 to 1 map to lines through
 * denormalizedLineIndex and back through normalized. Path, start, update and stop calls go to both
 * the container and the ranged base.
 */
#include "params/parameters/ZKParamText.h"

#include "core/threads/ZKScopedLock.h"

namespace zk {

ParamText::ParamText(const std::string& name, const std::string& text)
    : RangedParam<std::string>(name, text), params("Params", true)
{
    nodeName = "ParamText";
    textParam = params.addParamString("Lines", text, true);
    textParam->setStorage(STORAGE_ALWAYS_UNMARKED);
    textParam->addListener(static_cast<ParamListener&>(*this), false);
    // The text was in place before the listener was added, so the first split is made directly.
    parseText();
}

ParamText::~ParamText()
{
    // getTextParam hands out shared ownership, so the sub-parameter can outlive this object and
    // must not keep a reference to it.
    textParam->removeListener(static_cast<ParamListener&>(*this));
}

void ParamText::setText(const std::string& text)
{
    textParam->setValue(text, ValueChangeInfo());
}

uint64_t ParamText::getLineIndexByValue(const std::string& text) const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    for (size_t i = 0; i < lines.list.size(); ++i)
        if (lines.list[i] == text)
            return i;
    return noLine;
}

uint64_t ParamText::denormalizedLineIndex(double x) const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    const uint64_t n = lines.list.size();
    if (n == 0 || !(x > 0.0))
        return 0;
    // Past 1 (or a huge x) would not fit the integer: the last line.
    const double scaled = static_cast<double>(n) * x;
    if (scaled >= static_cast<double>(n))
        return n - 1;
    return std::min<uint64_t>(n - 1, static_cast<uint64_t>(scaled));
}

uint64_t ParamText::getAnimatedLineIndex() const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    if (!isAnimated() || lines.list.empty())
        return noLine;
    return denormalizedLineIndex(valueNormalized);
}

std::vector<std::string> ParamText::getLines() const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    return lines.list;
}

std::string ParamText::denormalized(double normalized) const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    if (lines.list.empty())
        return getText();
    // The lock taken above is still held while the index is computed, so a new split cannot shrink
    // the list before it is used.
    return lines.list[denormalizedLineIndex(normalized)];
}

double ParamText::normalized(std::string text) const
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    const uint64_t index = getLineIndexByValue(text);
    if (index == noLine)
        return valueNormalized;
    const uint64_t n = lines.list.size();
    return n == 1 ? 0.0 : static_cast<double>(index) / static_cast<double>(n - 1);
}

void ParamText::setStartValueNormalized(double start, ValueChangeInfo)
{
    RangedParam<std::string>::setStartValueNormalized(start, ValueChangeInfo());
}

void ParamText::setStopValueNormalized(double stop, ValueChangeInfo)
{
    RangedParam<std::string>::setStopValueNormalized(stop, ValueChangeInfo());
}

void ParamText::parseText()
{
    ScopedLockT<CriticalSection> hold(lines.lock);
    lines.list.clear();
    const std::string text = textParam->getValue();
    size_t begin = 0;
    while (begin < text.size())
    {
        // "a\n\nb" gives "a", "" and "b"; a final line feed adds no empty line, and an empty text
        // gives no lines.
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos)
        {
            lines.list.push_back(text.substr(begin));
            break;
        }
        lines.list.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    lineCount.store(lines.list.size(), std::memory_order_release);
    animationTarget.getDescription()->emplaceRange<LinesOfText>(static_cast<unsigned long>(lines.list.size()));
    animationTarget.descriptionChanged();
}

void ParamText::pathChanged()
{
    RangedParam<std::string>::pathChanged();
    params.setPathByParent(getPath(), std::string());
}

void ParamText::start(double phase, const TimeUnit& at, const TimeUnit& end)
{
    params.start(phase, at, end);
    RangedParam<std::string>::start(phase, at, end);
}

bool ParamText::update(const TimeInfo& info)
{
    // Both updates run before the results are joined; a direct || would skip the second whenever
    // the first returned true.
    const bool container = params.update(info);
    const bool own = RangedParam<std::string>::update(info);
    return container || own;
}

void ParamText::stop(const TimeUnit& at)
{
    params.stop(at);
    RangedParam<std::string>::stop(at);
}

XmlNode* ParamText::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = Parameter<std::string>::writeStateDerived(pool, force);
    params.appendAndWrite(element, pool, force);
    return element;
}

void ParamText::readStateDerived(const XmlNode* node)
{
    Parameter<std::string>::readStateDerived(node);
    params.findAndRead(node);
}

void ParamText::readStatePost()
{
    parseText();
    setValue(getText(), ValueChangeInfo(ChangeSource::XmlState, -1.0));
}

void ParamText::valueChanged(ParamBase& param, ChangeInfo info)
{
    if (&param != textParam.get())
        return;
    // Splitting comes first, so code reacting to the new value finds the lines that belong to it.
    parseText();
    setValue(textParam->getValue(), ValueChangeInfo(info));
}

ParamText* ParamText::createParamFromXmlNode(const XmlNode* node)
{
    if (!node)
        return nullptr;
    const XmlAttribute* name = node->first_attribute("name");
    const XmlAttribute* text = node->first_attribute("value");
    if (!name || !text)
        return nullptr;
    auto* param = new ParamText(readAttribute(name, std::string()), readAttribute(text, std::string()));
    param->readState(node, false);
    return param;
}

} // namespace zk
