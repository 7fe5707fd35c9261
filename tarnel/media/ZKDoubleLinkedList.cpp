/*
 * Links and unlinks nodes between a head and a tail sentinel, so a linked node has a neighbour on
 * both sides and neither operation needs a case for the list's ends.
 */
#include "tarnel/media/ZKDoubleLinkedList.h"

namespace zk {

DoubleLinkedList::DoubleLinkedList()
{
    head.next = &tail;
    tail.previous = &head;
}

DoubleLinkedList::~DoubleLinkedList()
{
    head.next = nullptr;
    tail.previous = nullptr;
}

void DoubleLinkedList::pushBack(Node* node)
{
    if (!node || node->isLinked() || node == &head || node == &tail)
        return;
    Node* before = tail.previous;
    node->previous = before;
    node->next = &tail;
    before->next = node;
    tail.previous = node;
    ++count;
}

void DoubleLinkedList::remove(Node* node)
{
    if (!node || !node->isLinked() || node == &head || node == &tail || count == 0)
        return;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    // Clearing both links makes isLinked false again, which pushBack requires before it accepts
    // the node.
    node->previous = nullptr;
    node->next = nullptr;
    --count;
}

DoubleLinkedList::Node* DoubleLinkedList::popFront()
{
    // On an empty list first() is null, remove ignores it and null is returned.
    Node* node = first();
    remove(node);
    return node;
}

DoubleLinkedList::Node* DoubleLinkedList::popBack()
{
    Node* node = last();
    remove(node);
    return node;
}

} // namespace zk
