/*
 * Keeps a plain list of extension strings beside a file value; lookups compare whole strings and a
 * null extension is ignored or reported as unsupported.
 */
#include "params/parameters/ZKParamFileWithExtension.h"

#include <algorithm>

namespace zk {

ParamFileWithExtension::ParamFileWithExtension(const std::string& name, const File& defaultFile)
    : Parameter<File>(name, defaultFile, defaultFile, {})
{
}

ParamFileWithExtension::~ParamFileWithExtension() = default;

void ParamFileWithExtension::enableExtensionSupport(const char* extension)
{
    if (extension)
        extensions.emplace_back(extension);
}

void ParamFileWithExtension::disableExtensionSupport(const char* extension)
{
    if (!extension)
        return;
    // With "wav", "mp3", "wav", removing "wav" leaves just "mp3".
    extensions.erase(std::remove(extensions.begin(), extensions.end(), extension), extensions.end());
}

bool ParamFileWithExtension::isExtensionSupported(const char* extension) const
{
    return extension && std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

const char* ParamFileWithExtension::getSupportedExtension(size_t index) const
{
    // The pointer refers to the stored string, so it must not be kept across a change of the list.
    return index < extensions.size() ? extensions[index].c_str() : nullptr;
}

} // namespace zk
