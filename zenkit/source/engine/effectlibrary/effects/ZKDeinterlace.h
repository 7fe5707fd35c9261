#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"
#include "params/parameters/ZKParamChoice.h"

#include <memory>
#include <string>

namespace zk {

// Turns an interlaced frame into a progressive one by line doubling: each pair of rows shows one
// field's row twice. "Field order" 0 (upper field first) shows rows 2k+1 in rows 2k and 2k+1;
// 1 (lower field first) shows rows 2k. Capture inputs put one at the end of their render chain
// and set the order from the signal. Render thread only.
class Deinterlace : public Effect
{
public:
    enum FieldOrder
    {
        UpperFieldFirst = 0,
        LowerFieldFirst = 1,
    };

    Deinterlace();
    ~Deinterlace() override = default;

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void release() override;
    bool init(Renderer& renderer) override;
    // False without an input (nothing drawn).
    bool render(Renderer& renderer) override;

    // The "Field order" parameter.
    const std::shared_ptr<ParamChoice<int>>& getLowerFieldFirst() const { return fieldOrder; }
    std::shared_ptr<ParamChoice<int>>& getLowerFieldFirst() { return fieldOrder; }
    // Kept for the device classes; the picture follows "Field order" alone.
    void setFirstField(bool first) { firstField = first; }
    bool isFirstField() const { return firstField; }

private:
    ShaderProgram program;
    std::shared_ptr<ParamChoice<int>> fieldOrder;
    bool firstField = true;
};

} // namespace zk
