/*
 * Draws input 0 as a textured quad in a perspective view, moved, turned, scaled and flipped by
 * parameters. Each parameter change goes through valueChanged to store, which copies the value
 * into a locked snapshot and marks the matrices stale. render then rebuilds them from a copy of
 * the snapshot, but only when the mark is set, so it never reads the parameters itself. A change
 * of size raises the same mark, because the projection and the pixel ratios depend on it.
 */
#include "effectlibrary/effects/ZKTransformEffect.h"

#include "gfx/ZKGfxInfo.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKParamUtils.h"
#include "params/parameters/ZKParamView.h"
#include "params/style/ZKStyleManager.h"

#include <algorithm>
#include <limits>

namespace zk {

namespace {

constexpr double RADIANS_PER_DEGREE = 0.017453;

ParamView viewOfClass(const std::string& name)
{
    return ParamView(style::getClass(name));
}

ParamView asGroupHeader(const ParamView& view)
{
    return view.with<style::show_in_group_header>(static_cast<style::ShowInGroupHeader>(1));
}

// Made once per process and shared by every transform.
struct TransformViews
{
    ParamView numeric = viewOfClass(style::SPINNER)
                            .with<style::display_units>(static_cast<style::DisplayUnits>(0))
                            .with<style::num_decimals>(0)
                            .with<style::value_increment>(1.0);
    ParamView scale = viewOfClass(style::PERCENT_SLIDER)
                          .with<style::value_multiplier>(1.0)
                          .with<style::num_decimals>(2)
                          .with<style::group>("Scale");
    // Derived from scale, so it must stay declared after it: members are initialised in
    // declaration order. The other header views follow the same rule.
    ParamView scaleHeader = asGroupHeader(scale);
    ParamView rotation = viewOfClass(style::ANGLE_SLIDER).with<style::group>("Rotation");
    ParamView rotationHeader = asGroupHeader(rotation);
    ParamView anchor = viewOfClass(style::SLIDER).with<style::value_increment>(1.0).with<style::group>("Anchor");
    ParamView anchorHeader = asGroupHeader(anchor);

    static const TransformViews& get()
    {
        // A function-local static is built on first use, and the language makes other threads wait
        // until it is complete.
        static const TransformViews views;
        return views;
    }
};

} // namespace

TransformEffect::TransformEffect() : Effect(1)
{
    setName("Transform", true);
    const TransformViews& views = TransformViews::get();
    const double maxSize = GfxInfo::ZK_MAX_TEXTURE_SIZE;
    const double halfSize = maxSize / 2.0;

    auto addRange = [this](const char* name, double value, double min, double max, const ParamView& view) {
        std::shared_ptr<ParamRange> param = params->addParamRange(name, value, ValueRange<double>(min, max), true);
        params->setViewForParam(param, view, false);
        return param;
    };
    positionX = addRange("Position X", 0.0, -maxSize, maxSize, views.numeric);
    positionY = addRange("Position Y", 0.0, -maxSize, maxSize, views.numeric);
    // Scales are percentages, with 100 as unscaled. Scale acts on both axes, while W and H act on
    // one each.
    scale = addRange("Scale", 100.0, 0.0, 1000.0, views.scaleHeader);
    scaleW = addRange("Scale W", 100.0, 0.0, 1000.0, views.scale);
    scaleH = addRange("Scale H", 100.0, 0.0, 1000.0, views.scale);
    rotationX = addRange("Rotation X", 0.0, -180.0, 180.0, views.rotation);
    rotationY = addRange("Rotation Y", 0.0, -180.0, 180.0, views.rotation);
    rotationZ = addRange("Rotation Z", 0.0, -180.0, 180.0, views.rotationHeader);
    for (const auto& rotation : { rotationX, rotationY, rotationZ })
        rotation->setWrapsAroundRange(true);
    anchorX = addRange("Anchor X", 0.0, -halfSize, halfSize, views.anchorHeader);
    anchorY = addRange("Anchor Y", 0.0, -halfSize, halfSize, views.anchor);
    anchorZ = addRange("Anchor Z", 0.0, -halfSize, halfSize, views.anchor);
    // These four are created without being added to params. They reach the picture only through
    // the listener table below.
    preScaleW = std::make_shared<Param<float>>("PreScale W", 100.0f);
    preScaleH = std::make_shared<Param<float>>("PreScale H", 100.0f);
    flipHorizontal = std::make_shared<Param<bool>>("Flip horizontal", false);
    flipVertical = std::make_shared<Param<bool>>("Flip vertical", false);

    // Each reader turns its parameter into a double, with flags as 1.0 or 0.0, so one array can
    // hold all the values. The raw pointers stay good because the members own the parameters.
    auto ranged = [](const std::shared_ptr<ParamRange>& p) { return [q = p.get()] { return q->getValue(); }; };
    auto real = [](const std::shared_ptr<Param<float>>& p) { return [q = p.get()] { return double(q->getValue()); }; };
    auto flag = [](const std::shared_ptr<Param<bool>>& p) { return [q = p.get()] { return q->getValue() ? 1.0 : 0.0; }; };
    // Ties each parameter to its slot in the snapshot. A parameter left out of this table would
    // neither reach rebuildMatrices nor mark the matrices stale when it changes.
    listened = {
        { positionX.get(), PositionX, ranged(positionX) },  { positionY.get(), PositionY, ranged(positionY) },
        { scale.get(), Scale, ranged(scale) },              { scaleW.get(), ScaleW, ranged(scaleW) },
        { scaleH.get(), ScaleH, ranged(scaleH) },           { rotationX.get(), RotationX, ranged(rotationX) },
        { rotationY.get(), RotationY, ranged(rotationY) },  { rotationZ.get(), RotationZ, ranged(rotationZ) },
        { anchorX.get(), AnchorX, ranged(anchorX) },        { anchorY.get(), AnchorY, ranged(anchorY) },
        { anchorZ.get(), AnchorZ, ranged(anchorZ) },        { preScaleW.get(), PreScaleW, real(preScaleW) },
        { preScaleH.get(), PreScaleH, real(preScaleH) },    { flipHorizontal.get(), FlipH, flag(flipHorizontal) },
        { flipVertical.get(), FlipV, flag(flipVertical) },
    };
    for (const Listened& entry : listened)
    {
        // Fills the slot with the starting value, so the snapshot is complete before the first
        // change arrives.
        store(entry);
        entry.param->addListener(*this, false);
    }

    // A new phase source on a position's animator has its range handled by ParamUtils under a key
    // of its own. The animators are given raw pointers, so the delegates are kept as members.
    positionXDelegate = std::make_unique<Delegate<AnimationUpdate>>(
        [this](AnimationUpdate update) {
            if (update == AnimationUpdate::PhaseSourceChanged)
                ParamUtils::handlePhaseSourceUpdateWithDefaultRange(*positionX, "AnimatedPositionXBoundsFull");
        },
        TTM_IMMEDIATE);
    positionYDelegate = std::make_unique<Delegate<AnimationUpdate>>(
        [this](AnimationUpdate update) {
            if (update == AnimationUpdate::PhaseSourceChanged)
                ParamUtils::handlePhaseSourceUpdateWithDefaultRange(*positionY, "AnimatedPositionYBoundsFull");
        },
        TTM_IMMEDIATE);
    positionX->getAnimator().updateSignal.attachDelegate(positionXDelegate.get());
    positionY->getAnimator().updateSignal.attachDelegate(positionYDelegate.get());
}

TransformEffect::~TransformEffect()
{
    // The delegates and the listener entries all lead back to this object, so they go before its
    // members are destroyed. The parameters are shared and may live on.
    positionXDelegate.reset();
    positionYDelegate.reset();
    for (const Listened& entry : listened)
        entry.param->removeListener(*this);
}

void TransformEffect::store(const Listened& entry)
{
    // On the changing thread, which is the one writing this parameter.
    const double value = entry.read();
    const bool atDefault = entry.param->isAtDefault();
    {
        // The value is read before the lock is taken, so the lock covers just the two writes.
        std::lock_guard<std::mutex> lock(snapshotLock);
        snapshot.value[entry.field] = value;
        snapshot.atDefault[entry.field] = atDefault;
    }
    // Set after the snapshot is written: a render that sees the mark also finds the new value.
    // Raised earlier, it could be consumed by a rebuild from the old value.
    stale.store(true, std::memory_order_release);
}

void TransformEffect::valueChanged(ParamBase& param, ChangeInfo)
{
    for (const Listened& entry : listened)
        if (entry.param == &param)
            store(entry);
}

TransformEffect::Snapshot TransformEffect::takeSnapshot() const
{
    std::lock_guard<std::mutex> lock(snapshotLock);
    return snapshot;
}

// Looks only at the slots before ContainerFields, plus the bypass parameter; the flips are checked
// separately in needsToBeRendered.
bool TransformEffect::isAtDefaultState() const
{
    const Snapshot values = takeSnapshot();
    for (size_t i = 0; i < ContainerFields; ++i)
        if (!values.atDefault[i])
            return false;
    return bypass->isAtDefault();
}

bool TransformEffect::needsToBeRendered()
{
    const TextureRef& input = inputs[0];
    if (!input)
        return false;
    // A different size means the picture must be redrawn at the output size, even with all
    // parameters at their defaults.
    if (input->getWidth() != uint64_t(width) || input->getHeight() != uint64_t(height))
        return true;
    if (!isAtDefaultState())
        return true;
    // A flip changes the picture even though its parameters live outside the container.
    const Snapshot values = takeSnapshot();
    return values.value[FlipH] != 0.0 || values.value[FlipV] != 0.0;
}

void TransformEffect::resized(int, int)
{
    // The aspect ratio and the pixel ratios come from the size, so both matrices are out of date.
    stale.store(true, std::memory_order_release);
}

bool TransformEffect::init(Renderer& renderer)
{
    Effect::init(renderer);
    stale.store(true, std::memory_order_release);
    return true;
}

// Writes the user's own Scale W and Scale H, unlike setupAutoSize, which uses the pre-scales. An
// effect 1920 wide with a fit width of 960 gets 200 percent. The fit sizes are divisors and must
// not be zero.
void TransformEffect::scaleToFit(double fitWidth, double fitHeight)
{
    scaleW->setValue(double(width) / fitWidth * 100.0, ValueChangeInfo());
    scaleH->setValue(double(height) / fitHeight * 100.0, ValueChangeInfo());
}

// Returns factors, not percentages. For a 1920x1080 source and a 960x1080 target the ratios are
// 0.5 and 1. Fit takes the smaller for both axes and shows 960x540; Fill takes the larger and lets
// the width run over; Stretch uses each ratio on its own axis and gives up the aspect ratio. Any
// other mode leaves the size alone.
std::pair<double, double> TransformEffect::autoSizeScales(double sourceWidth, double sourceHeight, double targetWidth,
                                                          double targetHeight, AutoSize mode)
{
    // A source without width or height would give infinite pre-scales.
    if (sourceWidth == 0.0 || sourceHeight == 0.0)
        return { 1.0, 1.0 };
    const double rw = targetWidth / sourceWidth;
    const double rh = targetHeight / sourceHeight;
    switch (mode)
    {
    case AutoSize_Fit:
    {
        const double r = std::min(rh, std::min(rw, std::numeric_limits<double>::max()));
        return { r, r };
    }
    case AutoSize_Fill:
    {
        const double r = std::max(rh, std::max(rw, 0.0));
        return { r, r };
    }
    case AutoSize_Stretch: return { rw, rh };
    default: return { 1.0, 1.0 };
    }
}

void TransformEffect::setupAutoSize(double sourceWidth, double sourceHeight, double targetWidth, double targetHeight,
                                    AutoSize mode)
{
    const auto [sx, sy] = autoSizeScales(sourceWidth, sourceHeight, targetWidth, targetHeight, mode);
    // Factors become percentages, so 0.5 is stored as 50. The listener then copies them to the
    // snapshot and marks the matrices stale.
    preScaleW->setValue(static_cast<float>(sx * 100.0), ValueChangeInfo());
    preScaleH->setValue(static_cast<float>(sy * 100.0), ValueChangeInfo());
}

void TransformEffect::rebuildMatrices()
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    projection.buildPerspectiveMatrix(45.0f, w / h, 0.1f, 100.0f);
    // The size of one output pixel in a space that runs from -1 to 1: at a width of 1920, 960
    // pixels make 1.
    pixelRatioX = 2.0f / w;
    pixelRatioY = 2.0f / h;
    // Half the width and height of the view at distance 1 from the eye, where the position matrix
    // puts the quad. For a 45 degree view ky is about 0.414, and kx is that times the aspect
    // ratio.
    const float kx = 1.0f / projection(0, 0);
    const float ky = 1.0f / projection(1, 1);

    const Snapshot v = takeSnapshot();
    // Three percentages multiplied: Scale 50, Scale W 200 and PreScale W 100 give 0.5 * 2 * 1 = 1.
    double sx = v.value[Scale] / 100.0 * v.value[ScaleW] / 100.0 * v.value[PreScaleW] / 100.0;
    double sy = v.value[Scale] / 100.0 * v.value[ScaleH] / 100.0 * v.value[PreScaleH] / 100.0;
    // A negative factor mirrors the quad about its own centre, so a flip needs no change to the
    // texture coordinates.
    if (v.value[FlipH] != 0.0)
        sx = -sx;
    if (v.value[FlipV] != 0.0)
        sy = -sy;

    Matrix4x4 position, rotation, anchor, scaling;
    // Pixels to view units: at a width of 1920, Position X 960 moves the quad by kx, half the
    // visible width, and its centre lands on the edge.
    position.translation(float(v.value[PositionX]) * kx * pixelRatioX, float(v.value[PositionY]) * ky * pixelRatioY,
                         -1.0f);
    rotation.rotationYXZ(float(v.value[RotationX] * RADIANS_PER_DEGREE), float(v.value[RotationY] * RADIANS_PER_DEGREE),
                         float(v.value[RotationZ] * RADIANS_PER_DEGREE));
    anchor.translation(float(v.value[AnchorX]) * kx * pixelRatioX, float(v.value[AnchorY]) * ky * pixelRatioY,
                       float(v.value[AnchorZ]) * pixelRatioX);
    scaling.scaling(float(sx), float(sy), 1.0f);
    // The order matters. Read for column vectors, the quad is scaled, shifted by the anchor,
    // turned and then placed, so the anchor offset turns with the rotation but is not scaled.
    world = position * rotation * anchor * scaling;
}

bool TransformEffect::render(Renderer& renderer)
{
    const TextureRef& input = getInput(0);
    // A failed begin returns before the stale mark is cleared, so the rebuild is not lost.
    if (!input || !begin(renderer))
        return false;
    // Cleared before the snapshot is read: a change arriving meanwhile marks it stale again.
    if (stale.exchange(false, std::memory_order_acq_rel))
        rebuildMatrices();

    // Paired with popMatrix below, so the matrices set here do not leak into later drawing.
    renderer.pushMatrix();
    renderer.setProjectionMatrix(projection);
    renderer.setViewMatrix(Matrix4x4());
    renderer.setWorldMatrix(world);
    // Half the quad's width at distance 1. An input as wide as the output fills the view exactly
    // and one half as wide covers half of it, so an unscaled input keeps its pixel size. The quad
    // is centred on the origin, which makes scaling and flips act about its middle.
    const float qx = static_cast<float>(input->getWidth()) / static_cast<float>(width) / projection(0, 0);
    const float qy = static_cast<float>(input->getHeight()) / static_cast<float>(height) / projection(1, 1);
    renderer.drawTexture(*input, -qx, -qy, 2.0f * qx, 2.0f * qy, albedo, SamplerState::getZKDefault());
    renderer.popMatrix();
    end(renderer);
    return true;
}

} // namespace zk
