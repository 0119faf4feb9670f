// The vector units of the kernels. ctest repeats the force-field tests with
// VELLOQUIN_TEST_VECTOR_UNIT set to "avx2" and "plain", so that every path is checked against
// the plain references on a processor with AVX-512, and runs some of them under qemu-user on
// older processors, where VELLOQUIN_EXPECT_WIDEST names the unit the program must find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "charmm/PointCloud.h"
#include "charmm/VectorUnit.h"

using ostrel::VectorUnit;

namespace {

bool ParseUnit(const char* name, VectorUnit::Level& level)
{
    const std::string text = name ? name : "";
    if (text == "avx512") level = VectorUnit::AVX512;
    else if (text == "avx2") level = VectorUnit::AVX2;
    else if (text == "plain") level = VectorUnit::Plain;
    else return false;
    return true;
}

const char* UnitName(VectorUnit::Level level)
{
    return level == VectorUnit::AVX512 ? "avx512" : level == VectorUnit::AVX2 ? "avx2" : "plain";
}

// Caps the vector unit for the whole run when VELLOQUIN_TEST_VECTOR_UNIT asks for it.
class VectorUnitLimit : public testing::Environment {
public:
    void SetUp() override
    {
        VectorUnit::Level limit;
        const char* asked = std::getenv("VELLOQUIN_TEST_VECTOR_UNIT");
        if (asked == nullptr) return;
        ASSERT_TRUE(ParseUnit(asked, limit)) << asked;
        const VectorUnit::Level active = VectorUnit::SetLimit(limit);
        // A processor without the unit asked for runs its widest one again.
        std::printf("Vector unit of the kernels: %s (asked for: %s)\n", UnitName(active), asked);
    }
};

const testing::Environment* const limit_environment =
    testing::AddGlobalTestEnvironment(new VectorUnitLimit);

}  // namespace

TEST(VectorUnit, WidestMatchesTheProcessor)
{
    VectorUnit::Level expected;
    if (!ParseUnit(std::getenv("VELLOQUIN_EXPECT_WIDEST"), expected))
        GTEST_SKIP() << "no expectation for this processor";
    EXPECT_STREQ(UnitName(VectorUnit::Widest()), UnitName(expected));
    EXPECT_EQ(VectorUnit::Active(), expected);
}

TEST(VectorUnit, LimitCapsTheUnitAndTheWideFilters)
{
    const VectorUnit::Level before = VectorUnit::Active();
    EXPECT_EQ(VectorUnit::SetLimit(VectorUnit::Plain), VectorUnit::Plain);
    EXPECT_FALSE(ostrel::PointCloud::HasWideUnit());
    EXPECT_EQ(VectorUnit::SetLimit(VectorUnit::AVX512), VectorUnit::Widest());
    EXPECT_EQ(ostrel::PointCloud::HasWideUnit(), VectorUnit::Widest() == VectorUnit::AVX512);
    VectorUnit::SetLimit(before);
    EXPECT_EQ(VectorUnit::Active(), before);
}
