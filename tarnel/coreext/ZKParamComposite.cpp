/*
 * Saves and restores an event together with its optional boolean sibling. The event's own part
 * goes first, and the sibling's element is nested in a "Sibling" child of the event's element.
 */
#include "tarnel/coreext/ZKParamComposite.h"

#include "params/xml/ZKXmlTools.h"

namespace zk {

std::string ParamCompositeBase::getSiblingPath() const
{
    return sibling ? sibling->getPath() : std::string();
}

std::shared_ptr<Param<bool>> ParamCompositeBase::getSibling() const
{
    return sibling;
}

bool ParamComposite<ParamEvent, Param<bool>>::needsToWriteStateDerived()
{
    // A change in the sibling alone must also cause a write, or its state would be missing from
    // the save.
    return ParamEvent::needsToWriteStateDerived() || (sibling && sibling->needsToWriteState());
}

XmlNode* ParamComposite<ParamEvent, Param<bool>>::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = ParamEvent::writeStateDerived(pool, force);
    if (element && sibling)
    {
        XmlNode* holder = createNode(pool, "Sibling");
        if (XmlNode* written = sibling->writeState(pool, force))
            holder->append_node(written);
        // The holder is added even when the sibling wrote nothing, which leaves it empty.
        element->append_node(holder);
    }
    return element;
}

void ParamComposite<ParamEvent, Param<bool>>::readStateDerived(const XmlNode* node)
{
    ParamEvent::readStateDerived(node);
    if (!node || !sibling)
        return;
    const XmlNode* holder = node->first_node("Sibling", 7, true);
    if (!holder)
        return;
    // Text and comment nodes are skipped, and only the first element is read.
    for (const XmlNode* child = holder->first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
        {
            sibling->readState(child, true);
            return;
        }
}

} // namespace zk
