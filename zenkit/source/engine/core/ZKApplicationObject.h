#pragma once

// An object the application adds to the library root through the root's makers: it lives from
// the end of setup to shutdown, beside the managers, without the core library knowing its type.

namespace zk {

class ApplicationObject
{
public:
    virtual ~ApplicationObject() = default;
};

} // namespace zk
