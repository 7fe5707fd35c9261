/*
 * Makes generator video sources from render-pass extensions, finding the extension by this kind's
 * unique id on each request instead of keeping a pointer to it. Both createSource overloads go
 * through makeSource and differ in whether a missing generator is accepted, while a source from
 * XML is filled by its own readState. The manager is held by reference and has to outlive the
 * kind.
 */
#include "ZKGeneratorSourceExtension.h"

#include "ZKRenderPassExtension.h"
#include "ZKRenderPassManager.h"
#include "gfx/ZKGfxObject.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"

namespace zk {

namespace {

const std::string kCategory = "Generators";

std::unique_ptr<Generator, GfxObjectDeleter> asGenerator(RenderPassPtr pass)
{
    auto* generator = dynamic_cast<Generator*>(pass.get());
    if (!generator)
        return nullptr;
    // Ownership moves only after the cast has succeeded; a pass of another kind stays with its
    // smart pointer and is deleted on return.
    pass.release();
    return std::unique_ptr<Generator, GfxObjectDeleter>(generator);
}

} // namespace

GeneratorSourceExtension::GeneratorSourceExtension(RenderPassManager& renderPassManager)
    : SourceExtension(SourceInfo("GeneratorSourceExtension", "GeneratorSourceExtension", "",
                                 GeneratorVideoSource::sourceType, kCategory),
                      true),
      manager(renderPassManager)
{
}

GeneratorSourceExtension::GeneratorSourceExtension(RenderPassManager& renderPassManager,
                                                   const RenderPassExtension& extension)
    : SourceExtension(SourceInfo(extension.getClassName(), extension.getDisplayName(), extension.getDescription(),
                                 extension.getUniqueId(), kCategory),
                      extension.isInternal()),
      manager(renderPassManager)
{
    copyThumbnailFrom(extension);
}

bool GeneratorSourceExtension::canCreateSource()
{
    return !manager.getExtensionUser(getUniqueId()).expired();
}

VideoSource* GeneratorSourceExtension::makeSource(std::weak_ptr<XmlState> preset, bool needGenerator)
{
    // Held while it makes the generator: a folder event may take the kind away meanwhile.
    std::shared_ptr<RenderPassExtension> extension = manager.getExtensionUser(getUniqueId()).lock();
    if (!extension)
        return nullptr;
    std::unique_ptr<Generator, GfxObjectDeleter> generator = asGenerator(extension->createGenerator());
    // When the extension yields no Generator, the string overload still gets a source, just
    // without a generator, whereas the preset overload gets null.
    if (!generator && needGenerator)
        return nullptr;
    auto* source = new GeneratorVideoSource(manager, std::move(generator));
    source->setSourceInfo(getInfo(), std::move(preset));
    return source;
}

VideoSource* GeneratorSourceExtension::createSource(const std::string&)
{
    return makeSource({}, false);
}

VideoSource* GeneratorSourceExtension::createSource(std::weak_ptr<XmlState> preset)
{
    return makeSource(std::move(preset), true);
}

VideoSource* GeneratorSourceExtension::createSourceFromXML(const XmlNode* node)
{
    const auto type = readFirstAttribute(node, "type");
    if (!type || *type != GeneratorVideoSource::sourceType)
        return nullptr;
    // Built without a generator, since the element and not this kind's unique id decides the
    // content.
    auto* source = new GeneratorVideoSource(manager);
    source->readState(node, false);
    return source;
}

void GeneratorSourceExtension::generateDefaultState(bool)
{
    // The string overload tolerates a missing generator. With no extension registered the source
    // is null, the cast gives null as well and no default state is set.
    VideoSource* source = createSource(getUniqueId());
    if (auto* generatorSource = dynamic_cast<GeneratorVideoSource*>(source))
        setDefaultStateFromInstance(*generatorSource);
    GfxObject::deleteUsingManager(source);
}

} // namespace zk
