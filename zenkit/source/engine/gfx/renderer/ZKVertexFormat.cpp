/*
 * Describes how a vertex lies in memory as an ordered list of attributes, and derives sizes and
 * offsets from that list on demand. The bytes per component come from a table indexed by attribute
 * type, so the table, the type enum and the list order together fix where an attribute starts. The
 * fixed layouts at the end build their lists once, from float attributes, and hand out references
 * to them.
 */
#include "gfx/renderer/ZKVertexFormat.h"

#include "gfx/ZKOpenGL.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace zk {

namespace {

struct TypeRow
{
    uint32_t size;
    uint32_t glType;
};

// Indexed by the enum's value, so the rows must stay in the order VAT_BYTE to VAT_DOUBLE; a new
// type needs both a row here and a higher bound in rowOf.
const TypeRow typeRows[] = {
    { 1, GL_BYTE }, { 2, GL_SHORT }, { 4, GL_INT }, { 1, GL_UNSIGNED_BYTE },
    { 2, GL_UNSIGNED_SHORT }, { 4, GL_UNSIGNED_INT }, { 4, GL_FLOAT }, { 8, GL_DOUBLE },
};

const TypeRow* rowOf(VertexAttributeType type)
{
    const int index = static_cast<int>(type);
    return index >= 0 && index < 8 ? &typeRows[index] : nullptr;
}

VertexFormat floats(std::initializer_list<std::pair<VertexAttributeLocation, uint8_t>> attributes)
{
    VertexFormat format;
    for (const auto& a : attributes)
        format.addAttribute(a.first, a.second, VAT_FLOAT);
    return format;
}

} // namespace

uint32_t VertexAttributeTypeToSize(VertexAttributeType type)
{
    const TypeRow* row = rowOf(type);
    return row ? row->size : 0;
}

uint32_t VertexAttributeTypeToGLType(VertexAttributeType type)
{
    const TypeRow* row = rowOf(type);
    return row ? row->glType : 0;
}

void VertexFormat::addAttribute(VertexAttributeLocation location, uint8_t componentCount, VertexAttributeType type)
{
    // The new attribute starts where the vertex ended before. Locations are not checked for
    // duplicates, and the lookups below reach only the first match.
    attributes.push_back({ location, componentCount, type, true });
}

void VertexFormat::removeAttribute(VertexAttributeLocation location)
{
    const auto found = std::find(attributes.begin(), attributes.end(), location);
    // Erasing shifts the later attributes: without its normal, the UVs of Pos3Nor3Uv2 start at
    // byte 12 instead of 24. Disabling leaves them at 24.
    if (found != attributes.end())
        attributes.erase(found);
}

void VertexFormat::disableAttribute(VertexAttributeLocation location)
{
    const auto found = std::find(attributes.begin(), attributes.end(), location);
    if (found != attributes.end())
        found->enabled = false;
}

void VertexFormat::enableAttribute(VertexAttributeLocation location)
{
    const auto found = std::find(attributes.begin(), attributes.end(), location);
    if (found != attributes.end())
        found->enabled = true;
}

uint32_t VertexFormat::getVertexSize() const
{
    // The index one past the last sums all attributes: Pos3Nor3Uv2 gives 12 + 12 + 8 = 32 bytes.
    return getAttributeOffset(getNumAttributes());
}

const VertexAttribute* VertexFormat::getAttribute(uint32_t index) const
{
    return index < attributes.size() ? &attributes[index] : nullptr;
}

uint32_t VertexFormat::getAttributeOffset(uint32_t index) const
{
    uint32_t offset = 0;
    // The second test stops an index beyond the end from reading outside the list; the result is
    // then the whole vertex size.
    for (uint32_t i = 0; i < index && i < attributes.size(); ++i)
        offset += attributes[i].getSize();
    return offset;
}

bool VertexFormat::operator==(const VertexFormat& other) const
{
    // Order counts: the same attributes listed differently are unequal, because their offsets may
    // differ.
    return std::equal(attributes.begin(), attributes.end(), other.attributes.begin(), other.attributes.end(),
                      [](const VertexAttribute& a, const VertexAttribute& b) {
                          return a.location == b.location && a.componentCount == b.componentCount &&
                                 a.componentType == b.componentType && a.enabled == b.enabled;
                      });
}

namespace Vertex {

const VertexFormat& Pos2::getFormat()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Here and below, the list must follow the order and size of the struct's members.
    static const VertexFormat format = floats({ { VAL_POSITION, 2 } });
    return format;
}
const VertexFormat& Pos3::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 3 } });
    return format;
}
const VertexFormat& Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_UV1, 2 } });
    return format;
}
const VertexFormat& Color4::getFormat()
{
    static const VertexFormat format = floats({ { VAL_COLOR, 4 } });
    return format;
}
const VertexFormat& Pos2Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 2 }, { VAL_UV1, 2 } });
    return format;
}
const VertexFormat& Pos2Uv2Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 2 }, { VAL_UV1, 2 }, { VAL_UV2, 2 } });
    return format;
}
const VertexFormat& Pos3Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 3 }, { VAL_UV1, 2 } });
    return format;
}
const VertexFormat& Pos3Col3Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 3 }, { VAL_COLOR, 3 }, { VAL_UV1, 2 } });
    return format;
}
const VertexFormat& Pos3Nor3Uv2::getFormat()
{
    static const VertexFormat format = floats({ { VAL_POSITION, 3 }, { VAL_NORMAL, 3 }, { VAL_UV1, 2 } });
    return format;
}

} // namespace Vertex

} // namespace zk
