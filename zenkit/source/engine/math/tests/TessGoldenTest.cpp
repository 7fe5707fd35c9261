// The tessellator's exact output (vertices, elements and their order) on the seeded random sets
// and on large outlines, pinned as digests recorded before the sweep kept trees: its dictionary
// tree and face-loop trees, whether built when walks grow long or from the start, must not change
// a single triangle.

#include "TessOutlines.h"
#include "TessTestUtil.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace zk;
using namespace zktest;

namespace {

// Passed as the projection normal for three of the four output kinds; the fourth passes null, so
// the computed-normal path is pinned as well.
const float kNormalZ[3] = { 0, 0, 1 };

// 64-bit FNV-1a over raw bytes. The xor comes before the multiplication and the state carries over
// between calls, so the digest depends on the order in which data is fed in.
struct Fnv
{
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 0x100000001b3ull;
        }
    }
    // Hashes the int as it lies in memory, so the recorded digests hold for one int size and byte
    // order.
    void add(int v) { bytes(&v, sizeof v); }
};

// Feeds the result code and both counts before the arrays, so a failed run or a different split
// between vertices and elements also changes the digest. Floats are hashed bit by bit: a change in
// the last place, or -0 in place of 0, counts as a difference.
void digestRun(Fnv& fnv, const TessRun& run)
{
    fnv.add(run.result);
    fnv.add(run.vertexCount);
    fnv.add(run.elementCount);
    fnv.bytes(run.vertices.data(), run.vertices.size() * sizeof(float));
    fnv.bytes(run.elements.data(), run.elements.size() * sizeof(TessIndex));
}

struct Output
{
    const char* name;
    int elementType;
    int polySize;
    // Null asks the tessellator to work out the normal itself.
    const float* normal;
};

// The order of these rows is the column order of the expected table in RandomSetsKeepTheirOutput,
// so a new kind belongs at the end, together with a new column.
const Output kOutputs[] = {
    { "triangles", TessPolygons, 3, kNormalZ },
    { "connected hexagons", TessConnectedPolygons, 6, kNormalZ },
    { "boundaries", TessBoundaryContours, 3, kNormalZ },
    { "triangles, computed normal", TessPolygons, 3, nullptr },
};

// Concentric circles alternating direction, offset so that their vertices never line up.
std::vector<Contour2> nestedRings(int rings, int vertices)
{
    // Ring r has radius 100 - 7r and its centre at x = 3r. Centres move by 3 while radii shrink by
    // 7, so the circles never touch: ring 1 spans -90 to 96 inside ring 0's -100 to 100. The
    // radius stays positive up to r = 14.
    std::vector<Contour2> out;
    for (int r = 0; r < rings; ++r)
    {
        Contour2 c;
        for (int i = 0; i < vertices; ++i)
        {
            // Each ring is turned by a further 0.37 of a vertex step, and the sign makes odd rings
            // run clockwise.
            double a = 2 * M_PI * (i + 0.37 * r) / vertices * ((r & 1) ? -1 : 1);
            c.push_back((float)(3 * r + (100 - 7 * r) * std::cos(a)));
            c.push_back((float)((100 - 7 * r) * std::sin(a)));
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

// One digest covers all the sets of a rule for one output kind, so a mismatch tells the rule and
// the kind but not the set.
TEST(TessGolden, RandomSetsKeepTheirOutput)
{
    // Recorded from the tessellator with a linear edge dictionary and eager face relabelling.
    const uint64_t expected[5][4] = {
        { 0xdba20b4342b60d26, 0x7755bc70758e0b5f, 0x7a656f4b5dd6f4b8, 0x2e71d275ee6a720a },
        { 0x311c80a37ac6fd4a, 0x16b9398f5ad4c8ef, 0x06f93ab006936efe, 0xa4cdcdc1bcd8676b },
        { 0x0cf7db76d382f594, 0x0ea95f48d4209f15, 0xa00b019b306908e7, 0x384ce23b36be58d2 },
        { 0x111024a416bb240a, 0xc572580fca13d844, 0xb08d41d702be37d1, 0xd38a405306c51a4b },
        { 0xeb23278a7bbb716a, 0x996b70d2e03356ba, 0xc65e89f0b8ebcc8f, 0x9b7f4186951bc79b },
    };
    // Both settings are held against the same table, which is what proves that trees built from
    // the start change nothing.
    for (bool trees : { false, true })
    {
        // The rule number is passed to the tessellator and also picks the row of the table.
        for (int rule = 0; rule <= 4; ++rule)
        {
            const std::vector<std::vector<Contour2>> sets = randomPolygonSets(rule);
            for (int k = 0; k < 4; ++k)
            {
                const Output& o = kOutputs[k];
                Fnv fnv;
                for (const auto& contours : sets)
                    digestRun(fnv, runTess(contours, rule, o.elementType, o.polySize, 2, o.normal, nullptr, trees));
                // The message prints the digest in hex, in the form the table uses.
                EXPECT_EQ(fnv.h, expected[rule][k])
                    << "rule " << rule << ", " << o.name << (trees ? ", trees at once" : "") << ": 0x" << std::hex
                    << fnv.h;
            }
        }
    }
}

TEST(TessGolden, LargeOutlinesKeepTheirOutput)
{
    struct Case
    {
        const char* name;
        // Builds the outline when its case runs, so the large contours are not all held at once.
        std::function<std::vector<Contour2>()> make;
        uint64_t triangles[2]; // odd, non-zero
        uint64_t boundaries[2];
    };
    const Case cases[] = {
        { "star, 3000 spikes", [] { return std::vector<Contour2>{ starOutline(3000) }; }, { 0xd00f2bbf80e255fe, 0xd00f2bbf80e255fe },
          { 0xde1cd46aa127e735, 0xde1cd46aa127e735 } },
        { "jagged circle, 6000", [] { return std::vector<Contour2>{ jaggedOutline(6000) }; }, { 0x22672a41ce250266, 0x22672a41ce250266 },
          { 0x16a9e3a5dedd3cc7, 0x16a9e3a5dedd3cc7 } },
        { "comb, 6000", [] { return std::vector<Contour2>{ combOutline(6000) }; }, { 0x220508c6a1146c36, 0x220508c6a1146c36 },
          { 0xdd356b09665b8299, 0xdd356b09665b8299 } },
        { "circle, 6000", [] { return std::vector<Contour2>{ circleOutline(6000) }; }, { 0x10917607d0272ed1, 0x10917607d0272ed1 },
          { 0xc5c19fa96377efa9, 0xc5c19fa96377efa9 } },
        { "star polygon {101/50}", [] { return std::vector<Contour2>{ starPolygon(101, 50) }; }, { 0x98c604e5d5ef6a8f, 0x628be50f87c8e145 },
          { 0x9c67bec71fb0f9e5, 0x28ce679e442be9db } },
        { "nested rings", [] { return nestedRings(12, 200); }, { 0xa5ef8cec3fc30885, 0xa5ef8cec3fc30885 },
          { 0x23ff2fad4090bda5, 0x23ff2fad4090bda5 } },
    };
    // Must stay in the order of the two digests in Case. Both rules agree where the winding number
    // is 0 or 1 throughout, as in the nested rings, whose alternating directions give 1, 0, 1, 0
    // going inwards. The star polygon winds many times round its centre, so its two digests
    // differ.
    const int rules[2] = { TessWindingOdd, TessWindingNonZero };
    for (const Case& c : cases)
    {
        const std::vector<Contour2> contours = c.make();
        for (bool trees : { false, true })
        {
            for (int r = 0; r < 2; ++r)
            {
                const std::string what = std::string(c.name) + ", rule " + std::to_string(rules[r]) +
                                         (trees ? ", trees at once" : "");
                // Separate hashes, so a failure shows whether the triangles or the boundaries
                // moved.
                Fnv tri, bnd;
                digestRun(tri, runTess(contours, rules[r], TessPolygons, 3, 2, nullptr, nullptr, trees));
                digestRun(bnd, runTess(contours, rules[r], TessBoundaryContours, 3, 2, nullptr, nullptr, trees));
                EXPECT_EQ(tri.h, c.triangles[r]) << what << ", triangles: 0x" << std::hex << tri.h;
                EXPECT_EQ(bnd.h, c.boundaries[r]) << what << ", boundaries: 0x" << std::hex << bnd.h;
            }
        }
    }
}
