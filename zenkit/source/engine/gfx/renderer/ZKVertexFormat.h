#pragma once

#include <cstdint>
#include <vector>

namespace zk {

// The shader input each vertex attribute feeds; the shader compiler binds "vPosition", "vNormal",
// "vUV1", "vUV2", "vColor" and "vTangent" to these indices before every link.
enum VertexAttributeLocation : int32_t
{
    VAL_POSITION = 0,
    VAL_NORMAL = 1,
    VAL_UV1 = 2,
    VAL_UV2 = 3,
    VAL_COLOR = 4,
    VAL_TANGENT = 5,
};

enum VertexAttributeType : int32_t
{
    VAT_BYTE = 0,
    VAT_SHORT = 1,
    VAT_INT = 2,
    VAT_UNSIGNED_BYTE = 3,
    VAT_UNSIGNED_SHORT = 4,
    VAT_UNSIGNED_INT = 5,
    VAT_FLOAT = 6,
    VAT_DOUBLE = 7,
};

// Byte size and GL type of an attribute type (0 for values outside the table).
uint32_t VertexAttributeTypeToSize(VertexAttributeType type);
uint32_t VertexAttributeTypeToGLType(VertexAttributeType type);

struct VertexAttribute
{
    VertexAttributeLocation location = VAL_POSITION;
    uint8_t componentCount = 0;
    VertexAttributeType componentType = VAT_FLOAT;
    bool enabled = true;

    uint32_t getSize() const { return componentCount * VertexAttributeTypeToSize(componentType); }
    bool operator==(VertexAttributeLocation other) const { return location == other; }
};

// An interleaved vertex: every vertex holds all attributes in this order, enabled or not (a
// disabled attribute keeps its bytes).
class VertexFormat
{
public:
    void addAttribute(VertexAttributeLocation location, uint8_t componentCount, VertexAttributeType type);
    // The first attribute with that location, if any.
    void removeAttribute(VertexAttributeLocation location);
    void disableAttribute(VertexAttributeLocation location);
    void enableAttribute(VertexAttributeLocation location);

    uint32_t getVertexSize() const;
    uint32_t getNumAttributes() const { return static_cast<uint32_t>(attributes.size()); }
    // Null beyond the end.
    const VertexAttribute* getAttribute(uint32_t index) const;
    // Byte offset of an attribute within the vertex (index up to getNumAttributes()).
    uint32_t getAttributeOffset(uint32_t index) const;

    bool operator==(const VertexFormat& other) const;

private:
    std::vector<VertexAttribute> attributes;
};

// The fixed vertex layouts, as the structs a caller fills; all components are floats.
namespace Vertex {

struct Pos2 { float x, y; static const VertexFormat& getFormat(); };
struct Pos3 { float x, y, z; static const VertexFormat& getFormat(); };
struct Uv2 { float u, v; static const VertexFormat& getFormat(); };
struct Color4 { float r, g, b, a; static const VertexFormat& getFormat(); };
struct Pos2Uv2 { float x, y, u, v; static const VertexFormat& getFormat(); };
struct Pos2Uv2Uv2 { float x, y, u1, v1, u2, v2; static const VertexFormat& getFormat(); };
struct Pos3Uv2 { float x, y, z, u, v; static const VertexFormat& getFormat(); };
struct Pos3Col3Uv2 { float x, y, z, r, g, b, u, v; static const VertexFormat& getFormat(); };
struct Pos3Nor3Uv2 { float x, y, z, nx, ny, nz, u, v; static const VertexFormat& getFormat(); };

} // namespace Vertex

} // namespace zk
