/*
 * Collects the services for affectors and shows them to visitors in the order they were added;
 * empty pointers are refused on entry, so acceptAll needs no null test.
 */
#include "affector/context/ZKAffectorContext.h"

#include "core/ZKLogger.h"

namespace zk {

void AffectorContext::addExtension(std::unique_ptr<ContextExtension> extension)
{
    if (!extension)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "addExtension", 19, "Cannot add an empty extension");
        return;
    }
    extensions.push_back(std::move(extension));
}

void AffectorContext::acceptAll(VisitorContextExtension& visitor)
{
    for (const std::unique_ptr<ContextExtension>& extension : extensions)
        extension->accept(visitor);
}

} // namespace zk
