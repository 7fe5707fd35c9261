#pragma once

#include <rapidxml.hpp>

namespace zk {

// A new element named by a copy of the text made in the pool; no value, attributes, children or
// parent.
inline rapidxml::xml_node<char>* createNode(rapidxml::memory_pool<char>& pool, const char* name)
{
    return pool.allocate_node(rapidxml::node_element, pool.allocate_string(name ? name : ""));
}

} // namespace zk
