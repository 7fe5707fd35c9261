#pragma once

#include "ZKEffect.h"
#include "gfx/renderer/ZKRenderState.h"
#include "math/ZKColor.h"
#include "math/ZKMatrix4x4.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamRange.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

// How setupAutoSize scales a source into a target; other values draw at 100 %.
enum AutoSize : int32_t
{
    AutoSize_Fit = 1,     // the smaller ratio: all of the source shows
    AutoSize_Fill = 2,    // the larger ratio: the target is covered
    AutoSize_Stretch = 3, // each axis on its own
};

// Places its one input in the frame: moves, scales (overall, per axis and by a pre-scale),
// rotates about three axes around an anchor, flips, and draws it as one textured quad through a
// 45-degree perspective camera. Readers fit frames to their output with it (scaleToFit); the
// converter sizes sources to their destination (setupAutoSize).
//
// Parameters may change on any thread while the render thread draws: each change stores the
// parameter's new value in a snapshot under a lock and marks the matrices stale; render rebuilds
// them from the snapshot on the render thread, so it never reads a parameter another thread is
// writing, nor a half-built matrix.
class TransformEffect : public Effect, public ParamListener
{
public:
    TransformEffect();
    ~TransformEffect() override;

    static std::string classType() { return "TransformEffect"; }
    static std::string classDisplayStr() { return "Transform"; }
    static std::string uniqueId() { return "TransformEffect"; }

    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    // False without input 0; true when the input's size differs from the pass size; otherwise
    // true when a parameter of the container is off its default or a flip is set. The pre-scales
    // do not count.
    bool needsToBeRendered() override;
    void resized(int newWidth, int newHeight) override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // "Scale W" and "Scale H" such that an input of that size fills the pass.
    void scaleToFit(double width, double height);
    // The scales (1 for 100 %) that fit, fill or stretch a source into a target, per axis; a
    // source without width or height, or a mode of none of them, gives 1 and 1.
    static std::pair<double, double> autoSizeScales(double sourceWidth, double sourceHeight, double targetWidth,
                                                    double targetHeight, AutoSize mode);
    // The pre-scales autoSizeScales gives.
    void setupAutoSize(double sourceWidth, double sourceHeight, double targetWidth, double targetHeight,
                       AutoSize mode);
    void setBlendMode(BlendPreset preset) { renderState.setBlendPreset(preset); }
    void setColorMask(bool red, bool green, bool blue, bool alpha)
    {
        renderState.setColorWriteEnabled(red, green, blue, alpha);
    }
    // The colour the input is multiplied with; render thread.
    void setAlbedo(const Color& color) { albedo = color; }
    // Every parameter of the container at its default, as last reported by its changes.
    bool isAtDefaultState() const;

    const std::shared_ptr<ParamRange>& getPositionX() const { return positionX; }
    const std::shared_ptr<ParamRange>& getPositionY() const { return positionY; }
    const std::shared_ptr<ParamRange>& getScale() const { return scale; }
    const std::shared_ptr<ParamRange>& getScaleW() const { return scaleW; }
    const std::shared_ptr<ParamRange>& getScaleH() const { return scaleH; }
    const std::shared_ptr<ParamRange>& getRotationX() const { return rotationX; }
    const std::shared_ptr<ParamRange>& getRotationY() const { return rotationY; }
    const std::shared_ptr<ParamRange>& getRotationZ() const { return rotationZ; }
    const std::shared_ptr<ParamRange>& getAnchorX() const { return anchorX; }
    const std::shared_ptr<ParamRange>& getAnchorY() const { return anchorY; }
    const std::shared_ptr<ParamRange>& getAnchorZ() const { return anchorZ; }
    const std::shared_ptr<Param<float>>& getPreScaleW() const { return preScaleW; }
    const std::shared_ptr<Param<float>>& getPreScaleH() const { return preScaleH; }
    const std::shared_ptr<Param<bool>>& getFlipHorizontal() const { return flipHorizontal; }
    const std::shared_ptr<Param<bool>>& getFlipVertical() const { return flipVertical; }

private:
    enum Field : size_t
    {
        PositionX, PositionY, Scale, ScaleW, ScaleH, RotationX, RotationY, RotationZ,
        AnchorX, AnchorY, AnchorZ, PreScaleW, PreScaleH, FlipH, FlipV, FieldCount
    };
    // Fields up to here belong to the parameter container.
    static constexpr size_t ContainerFields = AnchorZ + 1;

    struct Snapshot
    {
        std::array<double, FieldCount> value{};
        std::array<bool, FieldCount> atDefault{};
    };
    struct Listened
    {
        ParamBase* param;
        Field field;
        std::function<double()> read;
    };

    Snapshot takeSnapshot() const;
    void store(const Listened& listened);
    // Render thread: projection, pixel ratio and world matrix from the snapshot and pass size.
    void rebuildMatrices();

    std::shared_ptr<ParamRange> scale, scaleW, scaleH;
    std::shared_ptr<Param<float>> preScaleW, preScaleH;
    std::shared_ptr<ParamRange> positionX, positionY, rotationX, rotationY, rotationZ, anchorX, anchorY, anchorZ;
    std::shared_ptr<Param<bool>> flipHorizontal, flipVertical;

    // Render thread.
    float pixelRatioX = 1.0f;
    float pixelRatioY = 1.0f;
    Matrix4x4 world;
    Matrix4x4 projection;
    Color albedo{ 1.0f, 1.0f, 1.0f, 1.0f };

    std::vector<Listened> listened;
    mutable std::mutex snapshotLock;
    Snapshot snapshot;
    std::atomic<bool> stale{ true };

    std::unique_ptr<Delegate<AnimationUpdate>> positionXDelegate;
    std::unique_ptr<Delegate<AnimationUpdate>> positionYDelegate;
};

} // namespace zk
