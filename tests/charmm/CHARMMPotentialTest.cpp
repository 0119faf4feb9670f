#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charmm/CHARMMPotential.h"
#include "charmm/PotentialTestSupport.h"
#include "charmm/VectorUnit.h"
#include "support/JobRun.h"
#include "support/RunProgram.h"
#include "sys/ComputationalResource.h"

using ostrel::CHARMMPotential;
using ostrel::Vec3D;
using testing_support::PotentialSystem;
using testing_support::RunInChild;
using testing_support::TempDir;

namespace {

typedef CHARMMPotential::CHARMMArgs Args;
typedef std::function<double(CHARMMPotential&, const Vec3D*, Vec3D*)> Family;

Args Radii(double rcutoff, double rswitch, double scaling14 = 1.0)
{
    Args args;
    args.rcutoff = rcutoff;
    args.rswitch = rswitch;
    args.scaling14 = scaling14;
    return args;
}

// The radii in a cubic periodic box of edge `box`.
Args PeriodicRadii(double rcutoff, double rswitch, double box)
{
    Args args = Radii(rcutoff, rswitch);
    args.periodic = true;
    args.box_lengths[0] = args.box_lengths[1] = args.box_lengths[2] = box;
    return args;
}

// Generic parameters for the systems built in the tests: every bonded key by wildcards.
const std::string GenericParameters =
    "BONDS\nX X 300.0 1.5\nANGLES\nX X X 50.0 109.5 20.0 2.4\n"
    "DIHEDRALS\nX X X X 0.4 3 0.0\nX X X X 1.2 2 180.0\nIMPROPER\nX X X X 30.0 0 10.0\n"
    "NONBONDED\nA 0.0 -0.1 1.9 0.0 -0.05 1.7\nB 0.0 -0.2 1.6\n";

PotentialSystem Chain(int n, const char* type = "A")
{
    PotentialSystem s;
    for (int i = 0; i < n; ++i) {
        s.atoms.push_back({"C" + std::to_string(i + 1), type, 0.1 * (i % 3 - 1), 12.0});
        s.x.push_back(Vec3D(1.5 * i, 0.3 * (i % 2), 0.2 * (i % 3)));
    }
    for (int i = 0; i + 1 < n; ++i) s.bonds.push_back({i, i + 1});
    return s;
}

PotentialSystem Ring(int n)
{
    PotentialSystem s = Chain(n);
    s.bonds.push_back({n - 1, 0});
    for (int i = 0; i < n; ++i)
        s.x[i] = Vec3D(1.5 * std::cos(6.283185307179586 * i / n),
                       1.5 * std::sin(6.283185307179586 * i / n), 0.0);
    s.DeriveAnglesAndDihedrals();
    return s;
}

std::string PairsText(const std::vector<CHARMMPotential::AtomPair>& pairs)
{
    std::string text;
    for (const auto& p : pairs)
        text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    return text;
}

std::vector<Vec3D> Gradient(CHARMMPotential& potential, const Family& family,
                            const std::vector<Vec3D>& x, double* energy = nullptr)
{
    std::vector<Vec3D> grad(x.size());
    double e = family(potential, x.data(), grad.data());
    if (energy) *energy = e;
    return grad;
}

// Central differences of one family's energy against its analytic gradient, and the sum of
// its gradient (zero: every term depends only on differences of positions).
void ExpectGradientMatches(CHARMMPotential& potential, const Family& family,
                           const std::vector<Vec3D>& x, const char* label)
{
    const std::vector<Vec3D> grad = Gradient(potential, family, x);
    // Five-point differences: truncation error of order h^4.
    const double h = 1e-4;
    double largest = 0.0, worst = 0.0;
    Vec3D sum;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum.x += grad[i].x, sum.y += grad[i].y, sum.z += grad[i].z;
        for (int a = 0; a < 3; ++a) {
            auto energy_at = [&](double offset) {
                std::vector<Vec3D> moved = x;
                (a == 0 ? moved[i].x : a == 1 ? moved[i].y : moved[i].z) += offset;
                double e;
                Gradient(potential, family, moved, &e);
                return e;
            };
            const double numeric = (8.0 * (energy_at(h) - energy_at(-h)) -
                                    (energy_at(2 * h) - energy_at(-2 * h))) / (12.0 * h);
            const double analytic = a == 0 ? grad[i].x : a == 1 ? grad[i].y : grad[i].z;
            largest = std::max(largest, std::fabs(analytic));
            worst = std::max(worst, std::fabs(numeric - analytic));
        }
    }
    EXPECT_GT(largest, 0.0) << label;
    EXPECT_LT(worst, 1e-6 * std::max(largest, 1.0)) << label;
    EXPECT_NEAR(sum.x, 0.0, 1e-9 * std::max(largest, 1.0)) << label;
    EXPECT_NEAR(sum.y, 0.0, 1e-9 * std::max(largest, 1.0)) << label;
    EXPECT_NEAR(sum.z, 0.0, 1e-9 * std::max(largest, 1.0)) << label;
}

const Family BondFamily = &CHARMMPotential::CalcBondEnergyGrad;
const Family AngleFamily = &CHARMMPotential::CalcAngleEnergyGrad;
const Family DihedralFamily = &CHARMMPotential::CalcDihedralEnergyGrad;
const Family ImproperFamily = &CHARMMPotential::CalcImproperEnergyGrad;
const Family NonbondedFamily = &CHARMMPotential::CalcNonbondedEnergyGrad;
const Family TotalFamily = &CHARMMPotential::CalcEnergyGrad;

// The Part's nonbonded loop written plainly: every pair within the cutoff (or every pair),
// then the 1-4 pairs added and the excluded pairs removed, from the potential's own tables.
struct Reference {
    // Extended precision: the plain loop's own rounding stays far below the tolerance.
    long double elec = 0.0, vdw = 0.0;
    std::vector<std::array<long double, 3> > grad;
    // Sums of the magnitudes of all terms: the scale of rounding in any order of summation.
    double elec_scale = 0.0, vdw_scale = 0.0;
    std::vector<double> grad_scale;
};

void ReferenceKernel(const Args& args, double C, double A, double B, double r2, double& e,
                     double& v, double& G)
{
    const double rc2 = args.rcutoff * args.rcutoff, rs2 = args.rswitch * args.rswitch;
    const double r = std::sqrt(r2);
    const double e_lj = A / std::pow(r, 12) - B / std::pow(r, 6);
    const double g_lj = (-12 * A / std::pow(r, 13) + 6 * B / std::pow(r, 7)) / r;
    if (args.rswitch > args.rcutoff) {
        e = C / r;
        v = e_lj;
        G = g_lj - C / (r * r * r);
        return;
    }
    // Shift and switch are 0 beyond the cutoff.
    const double S = r2 > rc2 ? 0 : (1 - r2 / rc2) * (1 - r2 / rc2);
    const double dS = r2 > rc2 ? 0 : -4 * r * (1 - r2 / rc2) / rc2;
    e = C / r * S;
    const double g_c = (C / r * dS - C / r2 * S) / r;
    double sw = r2 >= rc2 ? 0 : 1, dsw = 0;
    if (r2 >= rs2 && r2 < rc2) {
        const double w = std::pow(rc2 - rs2, 3);
        sw = (rc2 - r2) * (rc2 - r2) * (rc2 + 2 * r2 - 3 * rs2) / w;
        dsw = 12 * r * (rc2 - r2) * (rs2 - r2) / w;
    }
    v = e_lj * sw;
    G = g_lj * sw + e_lj * dsw / r + g_c;
}

// Which pairs the plain loop takes: every pair (all_pairs) and the 1-4 and excluded pairs
// (bonded); pairs beyond the cutoff are skipped in the first (all_within) and in the second
// (bonded_within); the nearest image is taken in the first (all_image) and in the second
// (bonded_image) when the box is periodic.
struct Loops {
    bool all_pairs, bonded, all_within, bonded_within, all_image, bonded_image;
};

// The loops of a whole evaluation with these radii.
Loops Evaluation(const Args& args)
{
    const bool cutoff = args.rcutoff >= args.rswitch;
    return {true, true, cutoff, cutoff, cutoff, true};
}

Reference PlainNonbonded(const CHARMMPotential& p, const Args& args, const std::vector<Vec3D>& x,
                         const Loops& loops)
{
    Reference ref;
    ref.grad.assign(x.size(), {0.0L, 0.0L, 0.0L});
    ref.grad_scale.assign(x.size(), 0.0);
    const double rc2 = args.rcutoff * args.rcutoff;
    auto image = [&args](double d, int a) {
        const double L = args.box_lengths[a];
        return args.periodic && L > 0 ? d - L * std::round(d / L) : d;
    };
    bool within = false, imaged = false;
    auto add = [&](int a, int b, double C, double A, double B, double sign) {
        double dx = x[a].x - x[b].x, dy = x[a].y - x[b].y, dz = x[a].z - x[b].z;
        if (imaged) dx = image(dx, 0), dy = image(dy, 1), dz = image(dz, 2);
        const double r2 = dx * dx + dy * dy + dz * dz;
        if (within && r2 > rc2) return;
        double e, v, G;
        ReferenceKernel(args, C, A, B, r2, e, v, G);
        ref.elec += sign * e;
        ref.vdw += sign * v;
        ref.elec_scale += std::fabs(e);
        ref.vdw_scale += std::fabs(v);
        const double size = std::fabs(G) * std::sqrt(r2);
        ref.grad_scale[a] += size;
        ref.grad_scale[b] += size;
        const double f[3] = {sign * G * dx, sign * G * dy, sign * G * dz};
        for (int k = 0; k < 3; ++k) {
            ref.grad[a][k] += f[k];
            ref.grad[b][k] -= f[k];
        }
    };
    const auto& q = p.GetNonbondedParams();
    const auto& t = p.GetAtomTypeIndex();
    auto normal = [&](int a, int b, double sign) {
        const auto& ab = p.GetLennardJonesABTable()[t[a] * p.GetNumTypes() + t[b]];
        add(a, b, q[a].scaled_charge * q[b].scaled_charge, ab.A, ab.B, sign);
    };
    within = loops.all_within, imaged = loops.all_image;
    for (int a = 0; a < static_cast<int>(x.size()) && loops.all_pairs; ++a)
        for (int b = 0; b < a; ++b) normal(a, b, 1.0);
    within = loops.bonded_within, imaged = loops.bonded_image;
    for (std::size_t k = 0; k < p.GetPairs14().size() && loops.bonded; ++k)
        add(p.GetPairs14()[k].first, p.GetPairs14()[k].second, p.GetChargeProducts14()[k],
            p.GetLennardJonesAB14()[k].A, p.GetLennardJonesAB14()[k].B, 1.0);
    for (const auto& e : p.GetExcludedPairs())
        if (loops.bonded) normal(e.first, e.second, -1.0);
    return ref;
}

// Agreement to 1e-12 of the magnitudes summed (the excluded pairs are added and removed again,
// so a sum can be far smaller than its terms) of energies and gradient of a loop (by default the
// whole nonbonded evaluation) with the plain loop of the given pairs.
typedef double (CHARMMPotential::*Loop)(const Vec3D*, Vec3D*);
void ExpectAgrees(CHARMMPotential& potential, const Args& args, const std::vector<Vec3D>& x,
                  const char* label, Loop loop = &CHARMMPotential::CalcNonbondedEnergyGrad,
                  const Loops* pairs = nullptr)
{
    // The loops add to the stored energies and into the gradient.
    double b, a, d, i, elec0, vdw0, elec, vdw;
    potential.GetEnergyComponents(b, a, d, i, elec0, vdw0);
    if (loop == &CHARMMPotential::CalcNonbondedEnergyGrad) elec0 = vdw0 = 0.0;
    std::vector<Vec3D> grad(x.size(), Vec3D(1.0, -2.0, 3.0));
    const double sum = (potential.*loop)(x.data(), grad.data());
    for (Vec3D& g : grad) g = g - Vec3D(1.0, -2.0, 3.0);
    potential.GetEnergyComponents(b, a, d, i, elec, vdw);
    EXPECT_EQ(sum, elec + vdw) << label;
    elec -= elec0;
    vdw -= vdw0;
    const Reference ref = PlainNonbonded(potential, args, x, pairs ? *pairs : Evaluation(args));
    EXPECT_NEAR(elec, static_cast<double>(ref.elec), 1e-12 * ref.elec_scale) << label;
    EXPECT_NEAR(vdw, static_cast<double>(ref.vdw), 1e-12 * ref.vdw_scale) << label;
    int failures = 0;
    for (std::size_t k = 0; k < x.size() && failures < 3; ++k) {
        const double tolerance = 1e-12 * ref.grad_scale[k];
        const bool ok = std::fabs(grad[k].x - static_cast<double>(ref.grad[k][0])) <= tolerance &&
                        std::fabs(grad[k].y - static_cast<double>(ref.grad[k][1])) <= tolerance &&
                        std::fabs(grad[k].z - static_cast<double>(ref.grad[k][2])) <= tolerance;
        EXPECT_TRUE(ok) << label << ": atom " << k;
        failures += ok ? 0 : 1;
    }
}

// The lanes whose bits are set in mask, as "0 5 7".
std::string LaneList(unsigned mask)
{
    std::string text;
    for (int l = 0; l < 8; ++l)
        if (mask >> l & 1u) text += (text.empty() ? "" : " ") + std::to_string(l);
    return text;
}

class CHARMMPotentialTest : public ::testing::Test {
protected:
    void SetUp() override { ostrel::ComputationalResource::Initialize(1); }
    void TearDown() override { ostrel::ComputationalResource::Initialize(1); }
};

}  // namespace

TEST_F(CHARMMPotentialTest, ExclusionsAnd14PairsOfChainsAndRings)
{
    struct Case {
        PotentialSystem system;
        const char* excluded;
        const char* pairs14;
    };
    PotentialSystem chain = Chain(4);
    chain.DeriveAnglesAndDihedrals();
    PotentialSystem doubled = Ring(6);
    const Case cases[] = {
        {chain, "(1,0)(2,0)(2,1)(3,0)(3,1)(3,2)", "(3,0)"},
        {Ring(4), "(1,0)(2,0)(2,1)(3,0)(3,1)(3,2)", ""},
        {Ring(3), "(1,0)(2,0)(2,1)", ""},
        {doubled,
         "(1,0)(2,0)(2,1)(3,0)(3,1)(3,2)(4,0)(4,1)(4,2)(4,3)(5,0)(5,1)(5,2)(5,3)(5,4)",
         "(3,0)(4,1)(5,2)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, c.system, GenericParameters, Args());
        EXPECT_EQ(PairsText(potential.GetExcludedPairs()), c.excluded);
        EXPECT_EQ(PairsText(potential.GetPairs14()), c.pairs14);
    }
}

TEST_F(CHARMMPotentialTest, PairTablesFromTypesAnd14Values)
{
    PotentialSystem s = Chain(4);
    s.atoms[2].type = "B";
    s.atoms[0].charge = 0.3;
    s.atoms[3].charge = -0.2;
    s.atoms[1].charge = 0.5;  // same type as atom 0, other charge
    s.DeriveAnglesAndDihedrals();
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Radii(15, 10, 0.5));
    EXPECT_EQ(potential.GetNumTypes(), 2);
    EXPECT_EQ(potential.GetAtomTypeIndex(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_DOUBLE_EQ(potential.GetNonbondedParams()[1].scaled_charge, 0.5 * 18.22261537211385);
    EXPECT_DOUBLE_EQ(potential.GetCharges()[0], 0.3);
    const auto& table = potential.GetLennardJonesABTable();
    const double eps = std::sqrt(0.1 * 0.2), R = 1.9 + 1.6;
    EXPECT_NEAR(table[1].A, eps * std::pow(R, 12), 1e-12 * table[1].A);
    EXPECT_NEAR(table[2].B, 2 * eps * std::pow(R, 6), 1e-12 * table[2].B);
    ASSERT_EQ(potential.GetPairs14().size(), 1u);
    EXPECT_DOUBLE_EQ(potential.GetChargeProducts14()[0], 0.3 * -0.2 * 332.063711 * 0.5);
    const double eps14 = std::sqrt(0.05 * 0.05), R14 = 1.7 + 1.7;
    EXPECT_NEAR(potential.GetLennardJonesAB14()[0].A, eps14 * std::pow(R14, 12), 1e-9);
}

TEST_F(CHARMMPotentialTest, CutoffConstants)
{
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, Chain(2), GenericParameters, Radii(15, 10));
    EXPECT_TRUE(potential.IsCutoffOn());
    EXPECT_DOUBLE_EQ(potential.GetSwitchNorm(), 1.0 / (125.0 * 125.0 * 125.0));
    EXPECT_DOUBLE_EQ(potential.GetShiftGradFactor(), -4.0 / 225.0);
    testing_support::SetUp(potential, dir, Chain(2), GenericParameters, Radii(15, 16));
    EXPECT_FALSE(potential.IsCutoffOn());
}

TEST_F(CHARMMPotentialTest, EveryFamilyMatchesFiniteDifferencesAndSumsToZero)
{
    const PotentialSystem s = testing_support::LoadFixture();
    const Args settings[] = {Radii(4.0, 3.0, 0.8), Radii(15, 16, 0.5), Radii(3.0, 3.0)};
    for (const Args& args : settings) {
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), args);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const std::vector<Vec3D> x = testing_support::Shake(s.x, 0.15, seed);
            ExpectGradientMatches(potential, BondFamily, x, "bond");
            ExpectGradientMatches(potential, AngleFamily, x, "angle");
            ExpectGradientMatches(potential, DihedralFamily, x, "dihedral");
            ExpectGradientMatches(potential, ImproperFamily, x, "improper");
            ExpectGradientMatches(potential, NonbondedFamily, x, "nonbonded");
            ExpectGradientMatches(potential, TotalFamily, x, "total");
        }
    }
}

TEST_F(CHARMMPotentialTest, BondedTermsOfManyCopiesMatchEachCopyAlone)
{
    // 40 turned copies: hundreds of terms per family, handled in blocks, against the terms of
    // one copy evaluated by itself.
    const PotentialSystem unit = testing_support::LoadFixture();
    const PotentialSystem box = testing_support::FixtureBox(40, 8.0, 7);
    const std::size_t n = unit.x.size();
    const std::pair<Family, const char*> families[] = {
        {BondFamily, "bond"}, {AngleFamily, "angle"}, {DihedralFamily, "dihedral"},
        {ImproperFamily, "improper"}};
    for (int threads : {1, 4}) {
        ostrel::ComputationalResource::Initialize(threads);
        TempDir dir, unit_dir;
        CHARMMPotential whole, alone;
        testing_support::SetUp(whole, dir, box, testing_support::FixtureParameters(), Args());
        testing_support::SetUp(alone, unit_dir, unit, testing_support::FixtureParameters(), Args());
        for (const auto& family : families) {
            double e_whole = 0.0, e_sum = 0.0;
            const std::vector<Vec3D> g_whole = Gradient(whole, family.first, box.x, &e_whole);
            int failures = 0;
            for (std::size_t c = 0; c * n < box.x.size(); ++c) {
                const std::vector<Vec3D> x(box.x.begin() + c * n, box.x.begin() + (c + 1) * n);
                double e = 0.0;
                const std::vector<Vec3D> g = Gradient(alone, family.first, x, &e);
                e_sum += e;
                for (std::size_t a = 0; a < n && failures < 3; ++a) {
                    const Vec3D& w = g_whole[c * n + a];
                    const double tolerance = 1e-12 * (1.0 + std::fabs(g[a].x) +
                                                      std::fabs(g[a].y) + std::fabs(g[a].z));
                    const bool ok = std::fabs(w.x - g[a].x) <= tolerance &&
                                    std::fabs(w.y - g[a].y) <= tolerance &&
                                    std::fabs(w.z - g[a].z) <= tolerance;
                    EXPECT_TRUE(ok) << family.second << ": copy " << c << " atom " << a;
                    failures += ok ? 0 : 1;
                }
            }
            EXPECT_GT(std::fabs(e_sum), 0.0) << family.second;
            EXPECT_NEAR(e_whole, e_sum, 1e-12 * std::fabs(e_sum)) << family.second;
        }
    }
}

TEST_F(CHARMMPotentialTest, ComponentsSumToTotalAndOneThreadRepeatsBitForBit)
{
    const PotentialSystem s = testing_support::FixtureBox(8, 7.0, 3);
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), Radii(8, 6));
    std::vector<Vec3D> g1(s.x.size()), g2(s.x.size());
    const double e1 = potential.CalcEnergyGrad(s.x.data(), g1.data());
    double c[6];
    potential.GetEnergyComponents(c[0], c[1], c[2], c[3], c[4], c[5]);
    EXPECT_NEAR(c[0] + c[1] + c[2] + c[3] + c[4] + c[5], e1, 1e-10 * std::fabs(e1));
    const double e2 = potential.CalcEnergyGrad(s.x.data(), g2.data());
    EXPECT_EQ(e1, e2);
    for (std::size_t i = 0; i < g1.size(); ++i) {
        EXPECT_EQ(g1[i].x, g2[i].x);
        EXPECT_EQ(g1[i].z, g2[i].z);
    }
}

TEST_F(CHARMMPotentialTest, FastPairLoopAgreesWithAPlainLoop)
{
    // 125 copies of the fixture (1500 atoms) at about the density of a molecular liquid.
    const PotentialSystem s = testing_support::FixtureBox(125, 6.5, 11);
    const Args periodic = PeriodicRadii(9, 7, 36.0);
    struct Case {
        Args args;
        int threads;
    };
    const Case cases[] = {{Radii(12, 10), 1}, {Radii(12, 10), 4}, {Radii(7, 5, 0.5), 4},
                          {Radii(8, 8), 4},   {Radii(12, 13), 4}, {periodic, 4}};
    for (const Case& c : cases) {
        ostrel::ComputationalResource::Initialize(c.threads);
        SCOPED_TRACE(testing::Message() << "rc " << c.args.rcutoff << " rs " << c.args.rswitch
                                        << " threads " << c.threads);
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), c.args);
        ExpectAgrees(potential, c.args, s.x, "first build");
        // Moved less than half the skin: the lists are kept, the energies still exact; first
        // within half the pruning margin, then beyond it.
        ExpectAgrees(potential, c.args, testing_support::Shake(s.x, 0.2, 5), "kept lists");
        ExpectAgrees(potential, c.args, testing_support::Shake(s.x, 0.7, 7), "pruned again");
        // Moved further: the lists are rebuilt.
        std::vector<Vec3D> moved = testing_support::Shake(s.x, 0.2, 6);
        for (Vec3D& p : moved) p.x += 1.3;
        ExpectAgrees(potential, c.args, moved, "rebuilt lists");
    }
}

TEST_F(CHARMMPotentialTest, RebuildFoundInTheEvaluationGivesTheBitsOfAFirstBuild)
{
    // Atoms moved by up to 3 Angstrom along each axis: pairs enter and leave the cutoff, and the
    // evaluation's check rebuilds the table. Its energies and gradient are then those of a
    // potential whose first table is built from the moved atoms.
    const PotentialSystem s = testing_support::FixtureBox(125, 6.5, 11);
    const std::vector<Vec3D> moved = testing_support::Shake(s.x, 3.0, 4);
    for (const Args& args : {Radii(9, 7), PeriodicRadii(9, 7, 36.0)})
        for (int threads : {1, 3}) {
            ostrel::ComputationalResource::Initialize(threads);
            TempDir dir;
            CHARMMPotential potential, first;
            testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), args);
            testing_support::SetUp(first, dir, s, testing_support::FixtureParameters(), args);
            std::vector<Vec3D> g(s.x.size()), g_first(s.x.size());
            potential.CalcEnergyGrad(s.x.data(), g.data());
            const double e = potential.CalcEnergyGrad(moved.data(), g.data());
            const double e_first = first.CalcEnergyGrad(moved.data(), g_first.data());
            EXPECT_EQ(e, e_first) << threads << " threads" << (args.periodic ? ", box" : "");
            EXPECT_EQ(std::memcmp(g.data(), g_first.data(), g.size() * sizeof(Vec3D)), 0)
                << threads << " threads" << (args.periodic ? ", box" : "");
        }
}

TEST_F(CHARMMPotentialTest, WholeEvaluationOnEveryThreadCountAgreesWithThePlainLoops)
{
    // The evaluation cuts its work into parts that the threads take as they come free (bonded
    // parts over all atoms, parts of the pair table over the buffer slots they reach); on any
    // thread count it gives the bonded families' energies and gradient of one thread plus the
    // plain nonbonded loop's, before and after the lists are pruned again and rebuilt.
    const PotentialSystem s = testing_support::FixtureBox(125, 6.5, 11);
    const Args periodic = PeriodicRadii(9, 7, 36.0);
    std::vector<Vec3D> moved = testing_support::Shake(s.x, 0.2, 6);
    for (Vec3D& p : moved) p.x += 1.3;
    // Within half the skin, beyond half the pruning margin.
    const std::vector<Vec3D> shaken = testing_support::Shake(s.x, 0.7, 7);
    const Family bonded[] = {BondFamily, AngleFamily, DihedralFamily, ImproperFamily};
    for (const Args& args : {Radii(12, 10), periodic}) {
        ostrel::ComputationalResource::Initialize(1);
        TempDir one_dir;
        CHARMMPotential one;
        testing_support::SetUp(one, one_dir, s, testing_support::FixtureParameters(), args);
        for (int threads : {2, 3, 8}) {
            ostrel::ComputationalResource::Initialize(threads);
            TempDir dir;
            CHARMMPotential potential;
            testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(), args);
            const std::vector<Vec3D>* positions[] = {&s.x, &shaken, &moved};
            for (const std::vector<Vec3D>* x : positions) {
                SCOPED_TRACE(testing::Message() << threads << " threads"
                                                << (args.periodic ? ", box" : "")
                                                << (x == &shaken ? ", pruned again" : "")
                                                << (x == &moved ? ", rebuilt" : ""));
                std::vector<Vec3D> grad(x->size());
                const double total = potential.CalcEnergyGrad(x->data(), grad.data());
                double c[6];
                potential.GetEnergyComponents(c[0], c[1], c[2], c[3], c[4], c[5]);
                EXPECT_NEAR(total, c[0] + c[1] + c[2] + c[3] + c[4] + c[5],
                            1e-10 * std::fabs(total));
                const Reference ref = PlainNonbonded(potential, args, *x, Evaluation(args));
                EXPECT_NEAR(c[4], static_cast<double>(ref.elec), 1e-12 * ref.elec_scale);
                EXPECT_NEAR(c[5], static_cast<double>(ref.vdw), 1e-12 * ref.vdw_scale);
                ostrel::ComputationalResource::Initialize(1);
                std::vector<Vec3D> expected(x->size());
                std::vector<double> scale = ref.grad_scale;
                for (int f = 0; f < 4; ++f) {
                    double e = 0.0;
                    const std::vector<Vec3D> g = Gradient(one, bonded[f], *x, &e);
                    EXPECT_NEAR(c[f], e, 1e-12 * std::fabs(e)) << "family " << f;
                    for (std::size_t k = 0; k < g.size(); ++k) {
                        expected[k] += g[k];
                        scale[k] += std::fabs(g[k].x) + std::fabs(g[k].y) + std::fabs(g[k].z);
                    }
                }
                ostrel::ComputationalResource::Initialize(threads);
                int failures = 0;
                for (std::size_t k = 0; k < x->size() && failures < 3; ++k) {
                    const Vec3D want = expected[k] + Vec3D(static_cast<double>(ref.grad[k][0]),
                                                           static_cast<double>(ref.grad[k][1]),
                                                           static_cast<double>(ref.grad[k][2]));
                    const Vec3D d = grad[k] - want;
                    const bool ok = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) <=
                                    1e-12 * (scale[k] + 1.0);
                    EXPECT_TRUE(ok) << "atom " << k;
                    failures += ok ? 0 : 1;
                }
            }
        }
    }
}

TEST_F(CHARMMPotentialTest, EachPairLoopAgreesWithThePlainLoop)
{
    // 27 copies of the fixture (324 atoms); each loop alone, from the energies it adds to and
    // into a gradient it adds to.
    const PotentialSystem s = testing_support::FixtureBox(27, 6.5, 11);
    const Args periodic = PeriodicRadii(7, 5, 19.5);
    struct LoopCase {
        const char* name;
        Loop loop;
        bool all_pairs, within;  // all pairs (within the cutoff), or the 1-4 and excluded ones
    };
    const LoopCase loops[] = {
        {"1-4 and excluded", &CHARMMPotential::CalcCutoffNonbondedEnergyGradFor14AndBondedPairs,
         false, true},
        {"with cutoff", &CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithCutoff, true,
         true},
        {"without cutoff", &CHARMMPotential::CalcCutoffNonbondedEnergyGradForAllPairsWithoutCutoff,
         true, false},
    };
    const Args radii[] = {Radii(12, 10), Radii(8, 8, 0.5), Radii(9, 10), periodic};
    for (const Args& args : radii)
        for (const LoopCase& c : loops) {
            const bool cutoff = args.rcutoff >= args.rswitch;
            // The 1-4 and excluded pairs beyond the cutoff count only with the cutoff on; the
            // loop without cutoff takes no image.
            const Loops pairs = {c.all_pairs, !c.all_pairs, c.within, cutoff,
                                 c.within, true};
            SCOPED_TRACE(testing::Message() << c.name << ", rc " << args.rcutoff << " rs "
                                            << args.rswitch << (args.periodic ? ", box" : ""));
            for (int threads : {1, 3}) {
                ostrel::ComputationalResource::Initialize(threads);
                TempDir dir;
                CHARMMPotential potential;
                testing_support::SetUp(potential, dir, s, testing_support::FixtureParameters(),
                                       args);
                ExpectAgrees(potential, args, s.x, "first call", c.loop, &pairs);
                ExpectAgrees(potential, args, testing_support::Shake(s.x, 0.8, 2), "moved", c.loop,
                             &pairs);
            }
        }
}

TEST_F(CHARMMPotentialTest, ShiftSwitchAndKernelFollowTheirFormulas)
{
    const double C = -60.0, A = 2.0e5, B = 600.0;
    for (const Args& args : {Radii(15, 10), Radii(10, 10), Radii(12, 13)}) {
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, Chain(2), GenericParameters, args);
        const double rc2 = args.rcutoff * args.rcutoff, rs2 = args.rswitch * args.rswitch;
        for (double r : {2.5, 9.0, 10.0, 11.5, 12.0, 14.9, 15.0, 16.0}) {
            SCOPED_TRACE(testing::Message() << "rc " << args.rcutoff << " rs " << args.rswitch
                                            << " r " << r);
            const double r2 = r * r;
            double dS, dSw;
            const double S = potential.ShiftF(r2, 1.0 / r, dS);
            const double Sw = potential.SwitchF(r2, 1.0 / r, dSw);
            const double t = 1.0 - r2 / rc2;
            EXPECT_NEAR(S, r2 > rc2 ? 0.0 : t * t, 1e-15);
            EXPECT_NEAR(dS, r2 > rc2 ? 0.0 : -4.0 * r * t / rc2, 1e-15);
            if (args.rswitch <= args.rcutoff) {
                const double w = std::pow(rc2 - rs2, 3);
                const bool between = r2 >= rs2 && r2 < rc2;
                EXPECT_NEAR(Sw, r2 < rs2 ? 1.0 : between ? (rc2 - r2) * (rc2 - r2) *
                                                                (rc2 + 2 * r2 - 3 * rs2) / w
                                                           : 0.0,
                            1e-14);
                EXPECT_NEAR(dSw, between ? 12 * r * (rc2 - r2) * (rs2 - r2) / w : 0.0, 1e-14);
            }
            double e, v, G, e_ref, v_ref, G_ref;
            potential.CalcCutoffNonbondedEnergyGradWithCAB(C, A, B, r2, e, v, G);
            ReferenceKernel(args, C, A, B, r2, e_ref, v_ref, G_ref);
            EXPECT_NEAR(e, e_ref, 1e-13 * std::fabs(C / r));
            EXPECT_NEAR(v, v_ref, 1e-13 * (A / std::pow(r2, 6) + B / std::pow(r2, 3)));
            EXPECT_NEAR(G, G_ref, 1e-13 * (std::fabs(C) / (r2 * r) + 12 * A / std::pow(r2, 7) +
                                           6 * B / std::pow(r2, 4)));
        }
    }
}

TEST_F(CHARMMPotentialTest, VectorLanesRoundExactlyAsTheScalarKernel)
{
    // One pair goes through a whole evaluation (distance filter, the listed loop's vector kernel
    // on the active unit, in its first lane, and the gradient's scatter) and must give the scalar
    // kernel's energies and gradient bit for bit. (Every lane: the test below.)
    PotentialSystem s = Chain(2, "B");
    s.bonds.clear();
    s.atoms[0].charge = 0.37;
    s.atoms[1].charge = -0.53;
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Radii(12, 9));
    double C, A, B;
    const auto& q = potential.GetNonbondedParams();
    const auto& ab = potential.GetLennardJonesABTable()[0];
    C = q[0].scaled_charge * q[1].scaled_charge, A = ab.A, B = ab.B;
    int differences = 0;
    for (double r = 2.9; r < 12.0; r += 0.173) {
        const std::vector<Vec3D> x = {Vec3D(0.1, 0.2, 0.3), Vec3D(0.1 + r, 0.2, 0.3)};
        std::vector<Vec3D> grad(2);
        potential.CalcEnergyGrad(x.data(), grad.data());
        double b, a, d, i, elec, vdw, e, v, G;
        potential.GetEnergyComponents(b, a, d, i, elec, vdw);
        const double dx = x[0].x - x[1].x;
        potential.CalcCutoffNonbondedEnergyGradWithCAB(C, A, B, dx * dx, e, v, G);
        differences += elec != e || vdw != v || grad[0].x != G * dx || grad[1].x != -(G * dx);
    }
    EXPECT_EQ(differences, 0);
}

TEST_F(CHARMMPotentialTest, VectorLanesOfEveryUnitAndKernelFormRoundAsTheScalarKernel)
{
    // Both forms of the row kernel (the listed pairs' by partner and type, the coefficient form
    // of the 1-4 and excluded pairs), on every vector unit up to the active one, must give in
    // each lane the scalar kernel's G bit for bit and its energies: no lane may contract a product
    // and a sum into one fused multiply-add. Each pair sits in turn at every position of a row of
    // three vectors whose other lanes hold pairs beyond the cutoff (exact zeros), so that the
    // row's energies are that pair's.
    using ostrel::VectorUnit;
    PotentialSystem s = Chain(4);
    const double charges[] = {0.37, -0.53, 0.21, -0.44};
    for (int i = 0; i < 4; ++i) {
        s.atoms[i].charge = charges[i];
        s.atoms[i].type = i % 2 ? "B" : "A";
    }
    s.DeriveAnglesAndDihedrals();
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Radii(12, 9, 0.5));
    // The row of atom 0 as the listed loop reads it, and the coefficients of its pairs.
    const std::vector<int>& type = potential.GetAtomTypeIndex();
    const int types = potential.GetNumTypes();
    std::vector<double> Q, A_row, B_row;
    for (const auto& q : potential.GetNonbondedParams()) Q.push_back(q.scaled_charge);
    for (int t = 0; t < types; ++t) {
        A_row.push_back(potential.GetLennardJonesABTable()[type[0] * types + t].A);
        B_row.push_back(potential.GetLennardJonesABTable()[type[0] * types + t].B);
    }
    struct Coefficients {
        int partner;  // -1: the coefficient form only
        double C, A, B;
    };
    std::vector<Coefficients> sets;
    for (int j = 0; j < 4; ++j)  // partner 0: the padding of the listed rows
        sets.push_back({j, Q[0] * Q[j], A_row[type[j]], B_row[type[j]]});
    const auto& ab14 = potential.GetLennardJonesAB14()[0];
    sets.push_back({-1, potential.GetChargeProducts14()[0], ab14.A, ab14.B});
    sets.push_back({-1, 0.0, 0.0, 0.0});  // the padding of the 1-4 and excluded rows
    // Squared distances: bonded (excluded and 1-4 pairs), inside the switch, at its start,
    // between switch and cutoff, at the cutoff (just inside, exactly at, just beyond), and the
    // padding's twice the cutoff squared.
    const double rs2 = 81.0, rc2 = 144.0, up = HUGE_VAL;
    const double r2s[] = {1.1 * 1.1, 1.5 * 1.5, 2.5 * 2.5, 3.8 * 3.8, 5.3 * 5.3, 7.7 * 7.7,
                          std::nextafter(rs2, 0.0), rs2, std::nextafter(rs2, up),
                          9.6 * 9.6, 10.9 * 10.9, 11.7 * 11.7,
                          std::nextafter(rc2, 0.0), rc2, std::nextafter(rc2, up), 2.0 * rc2};
    const double beyond[] = {std::nextafter(rc2, up), 2.0 * rc2};
    const int Row = 24;
    std::vector<int> partner(Row);
    std::vector<double> C(Row), A(Row), B(Row), R2(Row), G(Row);
    const char* const unit_names[] = {"plain", "AVX2", "AVX-512"};
    const VectorUnit::Level active = VectorUnit::Active();
    for (int unit = active; unit >= VectorUnit::Plain; --unit) {
        VectorUnit::SetLimit(static_cast<VectorUnit::Level>(unit));
        for (const bool listed : {true, false}) {
            std::vector<int> use;  // the sets this form takes
            for (int k = 0; k < static_cast<int>(sets.size()); ++k)
                if (!listed || sets[k].partner >= 0) use.push_back(k);
            unsigned g_lanes = 0, e_lanes = 0;  // lanes that differ, bit l for lane l
            for (const int k : use)
                for (const double r2 : r2s)
                    for (int live = 0; live < Row; ++live) {
                        for (int t = 0; t < Row; ++t) {
                            const Coefficients& c = sets[t == live ? k : use[t % use.size()]];
                            partner[t] = c.partner, C[t] = c.C, A[t] = c.A, B[t] = c.B;
                            R2[t] = t == live ? r2 : beyond[t % 2];
                        }
                        double elec, vdw;
                        if (listed)
                            potential.RowKernel(Row, partner.data(), R2.data(), Q[0], Q.data(),
                                                type.data(), A_row.data(), B_row.data(),
                                                G.data(), elec, vdw);
                        else
                            potential.RowKernel(Row, C.data(), A.data(), B.data(), R2.data(),
                                                G.data(), elec, vdw);
                        for (int t = 0; t < Row; ++t) {
                            double e, v, g;
                            potential.CalcCutoffNonbondedEnergyGradWithCAB(C[t], A[t], B[t], R2[t],
                                                                           e, v, g);
                            if (g != G[t] || std::signbit(g) != std::signbit(G[t]))
                                g_lanes |= 1u << t % 8;
                            if (t == live && (e != elec || v != vdw)) e_lanes |= 1u << t % 8;
                        }
                    }
            const std::string name = std::string(unit_names[unit]) +
                                     (listed ? ", listed pairs" : ", coefficient form");
            EXPECT_EQ(LaneList(g_lanes), "") << name << ": lanes whose G differs";
            EXPECT_EQ(LaneList(e_lanes), "") << name << ": lanes whose energies differ";
        }
    }
    VectorUnit::SetLimit(active);
}

TEST_F(CHARMMPotentialTest, CoordinatesThatAreNotFiniteEndTheRunWithoutCutoffToo)
{
    // Without lists (rswitch > rcutoff) the potential checks the coordinates as the lists do.
    const PotentialSystem s = Chain(4);
    for (const Args& args : {Radii(12, 13), Radii(12, 10)}) {
        auto result = RunInChild([&] {
            TempDir dir;
            CHARMMPotential potential;
            testing_support::SetUp(potential, dir, s, GenericParameters, args);
            std::vector<Vec3D> x = s.x, grad(x.size());
            potential.CalcEnergyGrad(x.data(), grad.data());
            x[2].y = std::nan("");
            potential.CalcEnergyGrad(x.data(), grad.data());
        });
        EXPECT_EQ(result.exit_code, 1) << args.rswitch;
        EXPECT_EQ(testing_support::ErrorMessage(result.out)
                      .find("Cannot build neighbour lists: the coordinates of point \"3\" are "
                            "not finite numbers."),
                  0u)
            << result.out;
    }
}

TEST_F(CHARMMPotentialTest, PairEnergiesAtTheCutoffRadii)
{
    // Two unbonded atoms of type B (epsilon -0.2, Rmin/2 1.6) with charges 0.5 and -0.4.
    PotentialSystem s = Chain(2, "B");
    s.bonds.clear();
    s.atoms[0].charge = 0.5;
    s.atoms[1].charge = -0.4;
    const double qq = 332.063711 * 0.5 * -0.4;
    auto lj = [](double r) { return 0.2 * (std::pow(3.2 / r, 12) - 2 * std::pow(3.2 / r, 6)); };
    struct Case {
        double rcutoff, rswitch, distance, elec, vdw;
    };
    const Case cases[] = {
        {15, 10, 12.0, qq / 12 * 0.1296, lj(12) * 0.715516416},
        {15, 10, 9.0, qq / 9 * std::pow(1 - 81.0 / 225, 2), lj(9)},
        {15, 10, 15.5, 0.0, 0.0},
        {15, 16, 40.0, qq / 40, lj(40)},
        {10, 10, 10.0, 0.0, 0.0},  // switch without width, pair exactly at the cutoff
    };
    for (const Case& c : cases) {
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, s, GenericParameters, Radii(c.rcutoff, c.rswitch));
        const std::vector<Vec3D> x = {Vec3D(), Vec3D(c.distance, 0, 0)};
        std::vector<Vec3D> grad(2);
        potential.CalcEnergyGrad(x.data(), grad.data());
        double b, a, d, i, elec, vdw;
        potential.GetEnergyComponents(b, a, d, i, elec, vdw);
        EXPECT_NEAR(elec, c.elec, 1e-9 * std::fabs(qq)) << c.distance;
        EXPECT_NEAR(vdw, c.vdw, 1e-6 * std::fabs(c.vdw) + 1e-15) << c.distance;
        EXPECT_TRUE(std::isfinite(grad[0].x) && std::isfinite(grad[1].x)) << c.distance;
    }
}

TEST_F(CHARMMPotentialTest, DegenerateBondedGeometryStaysFinite)
{
    // Atoms 0-1-2-3 with one improper over them.
    PotentialSystem s = Chain(4);
    s.DeriveAnglesAndDihedrals();
    s.impropers.push_back({0, 1, 2, 3});
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Radii(15, 10));
    struct Case {
        const char* what;
        std::vector<Vec3D> x;
        Family family;
        double energy;  // NaN: only finiteness is checked
    };
    const double nan = std::nan("");
    const double straight = 50.0 * std::pow(3.141592653589793 - 109.5 * 0.017453292519943295, 2);
    const Case cases[] = {
        {"bond of length 0", {Vec3D(), Vec3D(), Vec3D(0, 1.5, 0), Vec3D(1, 2, 0)}, BondFamily,
         300.0 * 1.5 * 1.5 + 300.0 * std::pow(std::sqrt(1.25) - 1.5, 2)},
        {"Urey-Bradley distance 0", {Vec3D(), Vec3D(1.5, 0, 0), Vec3D(), Vec3D(1, 2, 0)},
         AngleFamily, nan},
        {"straight angles", {Vec3D(), Vec3D(1.5, 0, 0), Vec3D(3, 0, 0), Vec3D(4.5, 0, 0)},
         AngleFamily, 2 * (straight + 20.0 * std::pow(3.0 - 2.4, 2))},
        {"straight dihedral", {Vec3D(), Vec3D(1.5, 0, 0), Vec3D(3, 0, 0), Vec3D(4.5, 0, 0)},
         DihedralFamily, 0.0},
        {"straight improper", {Vec3D(), Vec3D(1.5, 0, 0), Vec3D(3, 0, 0), Vec3D(4.5, 0, 0)},
         ImproperFamily, 0.0},
    };
    for (const Case& c : cases) {
        double e;
        const std::vector<Vec3D> grad = Gradient(potential, c.family, c.x, &e);
        if (!std::isnan(c.energy)) {
            EXPECT_NEAR(e, c.energy, 1e-9) << c.what;
        }
        EXPECT_TRUE(std::isfinite(e)) << c.what;
        for (const Vec3D& g : grad)
            EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z)) << c.what;
    }
}

TEST_F(CHARMMPotentialTest, ImproperDeviationIsTakenAsAnAngle)
{
    // psi0 and psi in degrees, and the deviation that counts.
    const double cases[][3] = {{180, -179, 1},  {180, 179, -1}, {180, 10, -170},
                               {-170, 175, -15}, {-170, -175, -5}, {0, 10, 10}};
    const double deg = 0.017453292519943295;
    for (const auto& c : cases) {
        PotentialSystem s = Chain(4);
        s.impropers.push_back({0, 1, 2, 3});
        const std::string parameters = "BONDS\nX X 0.0 1.5\nIMPROPER\nX X X X 30.0 0 " +
                                       std::to_string(c[0]) + "\nNONBONDED\nA 0.0 -0.1 1.9\n";
        TempDir dir;
        CHARMMPotential potential;
        testing_support::SetUp(potential, dir, s, parameters, Radii(15, 10));
        // i = (1,0,0), j = 0, k = (0,1,0): l turned about the j-k axis gives psi.
        const double t = (c[1] + 180.0) * deg;
        const std::vector<Vec3D> x = {Vec3D(1, 0, 0), Vec3D(), Vec3D(0, 1, 0),
                                      Vec3D(-std::cos(t), 1, std::sin(t))};
        double e;
        Gradient(potential, ImproperFamily, x, &e);
        EXPECT_NEAR(e, 30.0 * std::pow(c[2] * deg, 2), 1e-9) << c[0] << " " << c[1];
    }
}

TEST_F(CHARMMPotentialTest, MissingParametersEndTheRunNamingTheTypes)
{
    PotentialSystem s = Chain(4);
    s.DeriveAnglesAndDihedrals();
    s.impropers.push_back({0, 1, 2, 3});
    struct Case {
        std::string parameters, message;
    };
    const std::string nb = "NONBONDED\nA 0.0 -0.1 1.9\n";
    const Case cases[] = {
        {"ANGLES\nX X X 1 2\n" + nb, "Cannot find bond parameters for A-A."},
        {"BONDS\nX X 1 2\n" + nb, "Cannot find angle parameters for A-A-A."},
        {"BONDS\nX X 1 2\nANGLES\nX X X 1 2\n" + nb,
         "Cannot find dihedral parameters for A-A-A-A."},
        {"BONDS\nX X 1 2\nANGLES\nX X X 1 2\nDIHEDRALS\nX X X X 1 2 3\n" + nb,
         "Cannot find improper parameters for A-A-A-A."},
        {"BONDS\nX X 1 2\nANGLES\nX X X 1 2\nDIHEDRALS\nX X X X 1 2 3\nIMPROPER\nX X X X 1 0 2\n"
         "NONBONDED\nB 0.0 -0.1 1.9\n",
         "Cannot find Lennard-Jones parameters for A."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto result = RunInChild([&] {
            CHARMMPotential potential;
            testing_support::SetUp(potential, dir, s, c.parameters, Args());
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(testing_support::ErrorMessage(result.out),
                  c.message + " (in src/charmm/CHARMMPotential at line N, void "
                              "ostrel::CHARMMPotential::ExtractParameters(const "
                              "ostrel::CHARMMParameterFiles&, const "
                              "ostrel::MolecularMechanicsTopology&))");
    }
}

TEST_F(CHARMMPotentialTest, BondedAtomsAndTheirIndexCheck)
{
    PotentialSystem s = Ring(5);
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Args());
    std::vector<int> partners;
    potential.GetBondedAtoms(0, partners);
    EXPECT_EQ(partners, (std::vector<int>{1, 4}));
    auto result = RunInChild([&] { potential.GetBondedAtoms(5, partners); });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(testing_support::ErrorMessage(result.out)
                  .find("Invalid atom index \"6\". It should be in [1, 5]. (in "
                        "src/charmm/CHARMMPotential at line N"),
              std::string::npos)
        << result.out;
}

TEST_F(CHARMMPotentialTest, MinimumImageRoundsHalfAwayFromZero)
{
    TempDir dir;
    CHARMMPotential potential;
    Args args;
    args.periodic = true;
    args.box_lengths[0] = 10.0;  // y and z without a box edge: no images there
    testing_support::SetUp(potential, dir, Chain(2), GenericParameters, args);
    const double cases[][2] = {{6, -4}, {-5, 5}, {4.9, 4.9}, {5, -5}, {-16, 4}};
    for (const auto& c : cases) {
        Vec3D d(c[0], 7.0, -12.0);
        potential.CalcMinimumImage(d);
        EXPECT_DOUBLE_EQ(d.x, c[1]) << c[0];
        EXPECT_EQ(d.y, 7.0);
        EXPECT_EQ(d.z, -12.0);
    }
}

TEST_F(CHARMMPotentialTest, PrintListsAtomsAndTerms)
{
    PotentialSystem s = Chain(4);
    s.DeriveAnglesAndDihedrals();
    TempDir dir;
    CHARMMPotential potential;
    testing_support::SetUp(potential, dir, s, GenericParameters, Args());
    auto result = RunInChild([&] { potential.Print(); });
    const std::string& out = result.out;
    EXPECT_NE(out.find("Atoms: 4\nUnit: mass - ; epsilon - kcal/mol; rmin - AA\n"),
              std::string::npos);
    EXPECT_NE(out.find("      1        A       C1            T       12.000       -0.100"
                       "       -0.100        1.900       -0.050        1.700\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      3                      3(A)-4(A)      300.000        1.500\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Dihedral terms: 1\n"), std::string::npos);
    EXPECT_NE(out.find("      1                                          1(A)-2(A)-3(A)-4(A)"
                       "        1.200      180.000     2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Improper terms: 0\n"), std::string::npos);
}
