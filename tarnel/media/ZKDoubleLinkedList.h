#pragma once

#include <cstdint>

namespace zk {

// An intrusive doubly linked list between two sentinels; it owns none of its nodes. Nothing
// here locks: the owner holds its own lock around every call.
class DoubleLinkedList
{
public:
    class Node
    {
    public:
        Node() = default;
        virtual ~Node() = default;

        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // Told by an owner that reports what it still holds when it shuts down.
        virtual void notifyRemaining() {}

        Node* getNext() const { return next; }
        Node* getPrevious() const { return previous; }
        bool isLinked() const { return previous != nullptr || next != nullptr; }

    private:
        friend class DoubleLinkedList;
        Node* previous = nullptr;
        Node* next = nullptr;
    };

    DoubleLinkedList();
    // Leaves the nodes as they are.
    ~DoubleLinkedList();

    DoubleLinkedList(const DoubleLinkedList&) = delete;
    DoubleLinkedList& operator=(const DoubleLinkedList&) = delete;

    // A node already linked (here or elsewhere) is left alone.
    void pushBack(Node* node);
    // Only for a node of this list; an unlinked node is left alone.
    void remove(Node* node);

    Node* first() const { return count == 0 ? nullptr : head.next; }
    Node* last() const { return count == 0 ? nullptr : tail.previous; }
    Node* popFront();
    Node* popBack();
    // Iteration from first() stops where the next node is this sentinel.
    const Node* end() const { return &tail; }
    uint64_t size() const { return count; }

private:
    Node head;
    Node tail;
    uint64_t count = 0;
};

} // namespace zk
