#include <cmath>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "chem/ChemTestSupport.h"
#include "framework/Properties.h"

using ostrel::Molecule;
using ostrel::Properties;
using ostrel::Vec3D;

namespace {

const double kPi = 3.14159265358979323846;

struct Atoms {
    std::vector<Vec3D> coords;
    std::vector<Molecule::AtomInfo> records;
};

Atoms MakeAtoms(const std::vector<std::pair<std::string, Vec3D> >& atoms)
{
    Atoms made;
    for (const auto& a : atoms) {
        Molecule::AtomInfo info;
        ostrel::PeriodicTable::GetElementInformation(a.first, info.element);
        made.coords.push_back(a.second);
        made.records.push_back(info);
    }
    return made;
}

// The same atoms as a molecule read from a unit file.
Molecule AsMolecule(const Atoms& atoms)
{
    std::ostringstream text;
    text.precision(17);
    text << atoms.coords.size() << "\natoms\n";
    for (std::size_t i = 0; i < atoms.coords.size(); ++i)
        text << atoms.records[i].element.symbol << ' ' << atoms.coords[i].x << ' ' << atoms.coords[i].y << ' '
             << atoms.coords[i].z << '\n';
    text << "\n\n\n";
    for (std::size_t i = 0; i < atoms.coords.size(); ++i) text << "X 0.0\n";
    return chem_testing::FromText(text.str());
}

// Plain reference: every sample point of every atom against every other atom.
double ReferenceArea(const Atoms& atoms, double probe, const std::vector<Vec3D>& directions)
{
    double area = 0.0;
    for (std::size_t i = 0; i < atoms.coords.size(); ++i) {
        const double ri = probe + atoms.records[i].element.vdw_radius;
        const Vec3D& ci = atoms.coords[i];
        int open = 0;
        for (const Vec3D& u : directions) {
            const double sx = ci.x + ri * u.x, sy = ci.y + ri * u.y, sz = ci.z + ri * u.z;
            bool buried = false;
            for (std::size_t k = 0; k < atoms.coords.size(); ++k) {
                const Vec3D& ck = atoms.coords[k];
                const double rk = probe + atoms.records[k].element.vdw_radius;
                const double dc = std::hypot(ci.x - ck.x, ci.y - ck.y, ci.z - ck.z);
                const double ds = std::hypot(sx - ck.x, sy - ck.y, sz - ck.z);
                if (k != i && dc <= ri + rk && ds < rk) buried = true;
            }
            if (!buried) ++open;
        }
        area += 4.0 * kPi * ri * ri * open / directions.size();
    }
    return area;
}

// A random cluster of mixed elements, the largest spheres of the element table among them,
// spread over several cells of the neighbour grid.
Atoms Cluster(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(0.0, 30.0);
    const char* const symbols[] = {"C", "H", "N", "O", "S", "Cl", "Cs", "Fr"};
    std::vector<std::pair<std::string, Vec3D> > atoms;
    for (int i = 0; i < n; ++i)
        atoms.push_back({symbols[random() % 8], Vec3D(place(random), place(random), place(random))});
    return MakeAtoms(atoms);
}

}  // namespace

TEST(SurfaceArea, BothRoutinesCountLikeThePlainReference)
{
    const Atoms cluster = Cluster(300, 3);
    for (double probe : {0.0, 1.4, 3.0}) {
        SCOPED_TRACE(probe);
        const std::vector<Vec3D> directions = Properties::DrawSampleDirections();
        const double reference = ReferenceArea(cluster, probe, directions);
        for (bool lists : {false, true})
            EXPECT_NEAR(Properties::CalcSampledSurfaceArea(cluster.coords, cluster.records, probe, directions, lists),
                        reference, 1e-10 * reference)
                << lists;
    }
}

TEST(SurfaceArea, SeparateAtomsExposeTheirWholeSpheres)
{
    const double single = 4.0 * kPi * (1.4 + 1.7) * (1.4 + 1.7);
    const double oxygen = 4.0 * kPi * (1.4 + 1.52) * (1.4 + 1.52);
    const Atoms one = MakeAtoms({{"C", {1, 2, 3}}});
    // Enlarged spheres 3.1 + 2.92 apart by 6.03 Angstrom: no overlap.
    const Atoms apart = MakeAtoms({{"C", {0, 0, 0}}, {"O", {6.03, 0, 0}}});
    for (auto area : {Properties::CalcAccessibleSurfaceArea, Properties::CalcAccessibleSurfaceAreaFast}) {
        EXPECT_NEAR(area(AsMolecule(one), 1.4), single, 1e-12 * single);
        EXPECT_NEAR(area(AsMolecule(apart), 1.4), single + oxygen, 1e-12 * single);
        EXPECT_EQ(area(Molecule(), 1.4), 0.0);
    }
    EXPECT_NEAR(ostrel::CalcInnerAccessibleSurfaceArea(apart.coords, apart.records, 1.4), single + oxygen,
                1e-12 * single);
    EXPECT_EQ(ostrel::CalcInnerAccessibleSurfaceArea({}, {}, 1.4), 0.0);
}

TEST(SurfaceArea, UnequalListsCountTheShorterOne)
{
    const Atoms pair = MakeAtoms({{"C", {0, 0, 0}}, {"C", {1, 0, 0}}});
    const Atoms one = MakeAtoms({{"C", {0, 0, 0}}});
    const double single = 4.0 * kPi * 3.1 * 3.1;
    EXPECT_NEAR(ostrel::CalcInnerAccessibleSurfaceArea(pair.coords, one.records, 1.4), single, 1e-12 * single);
    EXPECT_NEAR(ostrel::CalcInnerAccessibleSurfaceArea(one.coords, pair.records, 1.4), single, 1e-12 * single);
    EXPECT_EQ(ostrel::CalcInnerAccessibleSurfaceArea(pair.coords, {}, 1.4), 0.0);
}

TEST(SurfaceArea, OverlappingSpheresApproachTheAreaOfTheirUnion)
{
    // Carbon and oxygen 2.5 Angstrom apart; with probe 1.2 the spheres have radii 2.9 and 2.72.
    const double r1 = 2.9, r2 = 2.72, d = 2.5;
    const double x1 = (d * d + r1 * r1 - r2 * r2) / (2 * d), x2 = d - x1;
    const double exact = 4 * kPi * (r1 * r1 + r2 * r2) - 2 * kPi * (r1 * (r1 - x1) + r2 * (r2 - x2));
    // Many such pairs, far apart and turned every way, sample the pair in one call along many
    // directions.
    const int pairs = 125;
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    std::vector<std::pair<std::string, Vec3D> > atoms;
    for (int p = 0; p < pairs; ++p) {
        const Vec3D c(20.0 * (p % 5), 20.0 * (p / 5 % 5), 20.0 * (p / 25));
        double ux = normal(random), uy = normal(random), uz = normal(random);
        const double scale = d / std::sqrt(ux * ux + uy * uy + uz * uz);
        ux *= scale, uy *= scale, uz *= scale;
        atoms.push_back({"C", c});
        atoms.push_back({"O", Vec3D(c.x + ux, c.y + uy, c.z + uz)});
    }
    const Molecule molecule = AsMolecule(MakeAtoms(atoms));
    const int calls = 40;
    double sum = 0.0, sum2 = 0.0;
    for (int k = 0; k < calls; ++k) {
        const double area = Properties::CalcAccessibleSurfaceArea(molecule, 1.2) / pairs;
        sum += area;
        sum2 += area * area;
    }
    const double mean = sum / calls;
    const double spread = std::sqrt(sum2 / calls - mean * mean);
    EXPECT_GT(spread, 0.0);
    EXPECT_NEAR(mean, exact, 5.0 * spread / std::sqrt(calls));
    EXPECT_NEAR(mean, exact, 0.002 * exact);
}

TEST(SurfaceArea, DirectionsAreUniformOverTheSphere)
{
    const int calls = 300;
    double mean[3] = {0, 0, 0}, square[3] = {0, 0, 0};
    int upper_cap = 0;
    for (int k = 0; k < calls; ++k) {
        const std::vector<Vec3D> directions = Properties::DrawSampleDirections();
        ASSERT_EQ(directions.size(), 100u);
        for (const Vec3D& u : directions) {
            EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1.0, 1e-12);
            const double c[3] = {u.x, u.y, u.z};
            for (int a = 0; a < 3; ++a) {
                mean[a] += c[a];
                square[a] += c[a] * c[a];
            }
            upper_cap += u.z > 0.5 ? 1 : 0;
        }
    }
    const double n = 100.0 * calls;
    // Per component: mean 0 (variance 1/3) and mean square 1/3 (variance 4/45); the cap above
    // z = 0.5 holds a quarter of the sphere.
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(mean[a] / n, 0.0, 5.0 * std::sqrt(1.0 / 3.0 / n)) << a;
        EXPECT_NEAR(square[a] / n, 1.0 / 3.0, 5.0 * std::sqrt(4.0 / 45.0 / n)) << a;
    }
    EXPECT_NEAR(upper_cap / n, 0.25, 5.0 * std::sqrt(0.25 * 0.75 / n));
}
