/*
 * Checks how a group of affectables stores, replaces, copies and removes its members, and how the
 * first video texture is picked out of one. The tests look at a group through visitors: Recorder
 * turns it into a list of kinds and texture pointers that can be compared with an expected list.
 * Textures serve as bare identities, and their reference counts show who still holds them.
 */
#include "affector/ZKAffectableGroup.h"
#include "affector/visitors/ZKGetFirstVideoTexture.h"
#include "affector/visitors/ZKVisitorAffectable.h"
#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zk;

// Textures without GL storage: only their identity matters here.
TextureRef makeTexture()
{
    return TextureRef(new Texture, [](Texture* t) { delete t; });
}

// What a visitor saw, in order: the kind ('V' video, 'M' mask) and the texture.
struct Seen
{
    char kind;
    Texture* texture;
    const Affectable* member = nullptr;
    // The member address is left out, so a group and its clone compare equal; the copy test
    // compares the addresses separately.
    bool operator==(const Seen& o) const { return kind == o.kind && texture == o.texture; }
};

// Overriding some visit overloads hides the rest of the base class's, so the using-declaration
// brings them back. The recorded texture pointers are raw and add nothing to the reference counts
// the tests check.
class Recorder : public VisitorAffectable
{
public:
    void visit(AffectableVideoTexture& a) override { seen.push_back({ 'V', a.getTexture().get(), &a }); }
    void visit(AffectableMaskTexture& a) override { seen.push_back({ 'M', a.getTexture().get(), &a }); }
    using VisitorAffectable::visit;
    std::vector<Seen> seen;
};

std::vector<Seen> contents(AffectableGroup& group)
{
    Recorder recorder;
    group.acceptAll(recorder);
    return recorder.seen;
}

class MasksOnly : public VisitorAffectable
{
public:
    void visit(AffectableMaskTexture& a) override { masks.push_back(a.getTexture().get()); }
    using VisitorAffectable::visit;
    std::vector<Texture*> masks;
};

TEST(AffectableGroup, ReplacingVideoKeepsOtherKindsInOrderAndAppendsTheNewFrame)
{
    const TextureRef a = makeTexture(), m = makeTexture(), b = makeTexture(), t = makeTexture();
    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(a);
    group.addNewAffectable<AffectableMaskTexture>(m);
    group.addNewAffectable<AffectableVideoTexture>(b);
    ASSERT_EQ(contents(group), (std::vector<Seen>{ { 'V', a.get() }, { 'M', m.get() }, { 'V', b.get() } }));

    // From V a, M m, V b both videos go, the mask stays, and one new video lands at the end, not
    // in the place of the first.
    group.replaceAffectables<AffectableVideoTexture>(t);
    EXPECT_EQ(contents(group), (std::vector<Seen>{ { 'M', m.get() }, { 'V', t.get() } }));
    // The replaced members let go of their textures.
    EXPECT_EQ(a.getRefCount(), 1);
    // Only the local reference is left, so the count is 1.
    EXPECT_EQ(b.getRefCount(), 1);

    // Masks only: a visitor that overrides the mask overload sees nothing else.
    group.addNewAffectable<AffectableVideoTexture>(a);
    // Texture b was a video's texture before; the kind comes from the member's type, not from the
    // texture.
    group.addNewAffectable<AffectableMaskTexture>(b);
    MasksOnly masks;
    group.acceptAll(masks);
    EXPECT_EQ(masks.masks, (std::vector<Texture*>{ m.get(), b.get() }));
}

TEST(AffectableGroup, CopiesCloneEveryMemberAndRemovalGoesByIdentity)
{
    const TextureRef a = makeTexture(), m = makeTexture();
    AffectableGroup group;
    group.addNewAffectable<AffectableVideoTexture>(a);
    group.addNewAffectable<AffectableMaskTexture>(m);

    AffectableGroup copy(group);
    AffectableGroup assigned;
    // Starts with a member of its own, so the assignment must drop old content as well as clone
    // the new.
    assigned.addNewAffectable<AffectableVideoTexture>(makeTexture());
    assigned = group;
    const std::vector<Seen> original = contents(group);
    for (AffectableGroup* other : { &copy, &assigned })
    {
        const std::vector<Seen> cloned = contents(*other);
        ASSERT_EQ(cloned, original);
        // Equal content at different addresses proves a deep copy; shared members would pass the
        // comparison above but fail here.
        for (size_t i = 0; i < cloned.size(); ++i)
            EXPECT_NE(cloned[i].member, original[i].member) << i;
    }
    // One reference each from the local variable, group, copy and assigned.
    EXPECT_EQ(a.getRefCount(), 4);

    // A member of the copy, though equal, is not a member of the original.
    EXPECT_FALSE(group.removeAffectable(copy[0]));
    // Holds the same texture as the group's first member, yet is a different object, so it must
    // not match.
    const AffectableVideoTexture stranger(a);
    EXPECT_FALSE(group.removeAffectable(stranger));
    EXPECT_EQ(contents(group), original);
    EXPECT_TRUE(group.removeAffectable(group[0]));
    EXPECT_EQ(contents(group), (std::vector<Seen>{ { 'M', m.get() } }));

    // An empty member is refused with the error line.
    zktest::LogCapture log;
    group.addAffectable(nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{ "  ERROR: Escaped from error in addAffectable(22): Cannot add an empty affectable." });
    EXPECT_EQ(group.size(), 1u);
    group.clear();
    EXPECT_TRUE(group.empty());
}

TEST(GetFirstVideoTexture, FindsTheFirstFrameWhateverPrecedesIt)
{
    const TextureRef m = makeTexture(), v1 = makeTexture(), v2 = makeTexture();
    AffectableGroup masked;
    masked.addNewAffectable<AffectableMaskTexture>(m);
    masked.addNewAffectable<AffectableVideoTexture>(v1);
    masked.addNewAffectable<AffectableVideoTexture>(v2);

    AffectableGroup empty;
    AffectableGroup emptyFrame;
    emptyFrame.addNewAffectable<AffectableVideoTexture>();
    // The search must stop at the empty frame before this one: the expected texture is null, not
    // v2.
    emptyFrame.addNewAffectable<AffectableVideoTexture>(v2);
    AffectableGroup masksOnly;
    masksOnly.addNewAffectable<AffectableMaskTexture>(m);

    const struct
    {
        const char* name;
        AffectableGroup& group;
        bool found;
        Texture* texture;
    } cases[] = {
        { "mask then two videos", masked, true, v1.get() },
        { "empty group", empty, false, nullptr },
        // A frame member without a texture still counts as the first frame.
        { "empty first frame", emptyFrame, true, nullptr },
        { "masks only", masksOnly, false, nullptr },
    };
    for (const auto& c : cases)
    {
        // The search is done by the constructor, so the results can be read straight away.
        // HasTexture() tells whether a video member was found, which is why it can be true beside
        // a null texture.
        GetFirstVideoTexture first(c.group);
        EXPECT_EQ(first.HasTexture(), c.found) << c.name;
        EXPECT_EQ(first.getTexture().get(), c.texture) << c.name;
    }
}

} // namespace
