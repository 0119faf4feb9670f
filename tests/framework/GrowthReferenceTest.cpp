// Seeded growths against a slow, plainly written reference of the same steps: the same draws
// from rand(), every atom pair tested for clashes and every site pair for ring closure, no cell
// grid. The two must log the same steps and save the same products.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "framework/FrameworkBuilder.h"
#include "support/JobRun.h"

using ostrel::FrameworkBuilder;
using ostrel::Molecule;
using ostrel::Vec3D;
using testing_support::ReadFile;
using testing_support::TempDir;
typedef Molecule::ReactiveSite Site;
typedef std::vector<std::pair<Molecule, int> > Units;

namespace {

// For i = 1 .. L-1, exchange element i with element rand() % (i + 1).
template <class T>
void ReferenceShuffle(std::vector<T>& items)
{
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t j = static_cast<std::size_t>(std::rand()) % (i + 1);
        if (j != i) std::swap(items[i], items[j]);
    }
}

Vec3D Centroid(const Molecule& m, const std::vector<int>& atoms)
{
    Vec3D sum;
    for (int a : atoms) {
        sum.x += m.GetCoords()[a].x;
        sum.y += m.GetCoords()[a].y;
        sum.z += m.GetCoords()[a].z;
    }
    const double scale = 1.0 / static_cast<double>(atoms.size());
    return Vec3D(sum.x * scale, sum.y * scale, sum.z * scale);
}

double Distance(const Vec3D& a, const Vec3D& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The trial holds the product's kept atoms first, then the unit's: any pair of the two groups
// closer than 0.7 Angstrom clashes.
bool Clashes(const Molecule& trial, int kept_product_atoms)
{
    const std::vector<Vec3D>& x = trial.GetCoords();
    for (int j = kept_product_atoms; j < trial.GetNumAtoms(); ++j)
        for (int i = 0; i < kept_product_atoms; ++i) {
            const double dx = x[i].x - x[j].x, dy = x[i].y - x[j].y, dz = x[i].z - x[j].z;
            if (dx * dx + dy * dy + dz * dz < 0.7 * 0.7) return true;
        }
    return false;
}

// Links the first site pair (a < b, list order) whose types sum to zero, that can react and
// whose link centroids lie closer than r.
bool CloseOneRing(double r, Molecule& product)
{
    const int n = static_cast<int>(product.GetReactiveSites().size());
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const Site& A = product.GetReactiveSites()[a];
            const Site& B = product.GetReactiveSites()[b];
            if (A.typeA + B.typeB != 0 || !product.CanReact(a, b)) continue;
            if (r > Distance(Centroid(product, A.linkA), Centroid(product, B.linkB))) {
                std::printf("    Form an intramolecular bond between site %d and %d.\n", a + 1, b + 1);
                product.React(a, b);
                return true;
            }
        }
    return false;
}

struct Record {
    Molecule molecule;
    int remaining;
    int index;
};

// One step's search for a unit to attach; prints a line per trial.
bool AttachOne(std::vector<Record>& records, Molecule& product, std::vector<int>& counts)
{
    ReferenceShuffle(records);
    for (Record& record : records) {
        if (record.remaining == 0) continue;
        std::vector<Site> unit_sites = record.molecule.GetReactiveSites();
        ReferenceShuffle(unit_sites);
        std::vector<Site> product_sites = product.GetReactiveSites();
        ReferenceShuffle(product_sites);
        if (unit_sites.empty() || product_sites.empty()) continue;
        const int ne = static_cast<int>(unit_sites.size()), nk = static_cast<int>(product_sites.size());
        for (int e = 0; e < ne; ++e)
            for (int k = 0; k < nk; ++k) {
                const Site& us = unit_sites[e];
                const Site& ps = product_sites[k];
                std::printf("    Try to link U%d (site: %d/%d) on product (site: %d/%d) ... ", record.index, e + 1,
                            ne, k + 1, nk);
                if (us.typeB + ps.typeA != 0) {
                    std::printf("Types do not match. Fail.\n");
                    continue;
                }
                if (ps.linkA.empty() || ps.leaveA.empty() || us.linkB.empty() || us.leaveB.empty() ||
                    !product.CanReact(ps, record.molecule, us)) {
                    std::printf("The sites give no defined placement. Fail.\n");
                    continue;
                }
                Molecule trial;
                FrameworkBuilder().LinkAndEliminate(product, record.molecule, ps, us, trial);
                const std::set<int> leaving(ps.leaveA.begin(), ps.leaveA.end());
                if (Clashes(trial, product.GetNumAtoms() - static_cast<int>(leaving.size()))) {
                    std::printf("High steric interactions. Fail.\n");
                    continue;
                }
                std::printf("OK. \n");
                product = trial;
                --record.remaining;
                ++counts[record.index];
                std::printf("    Unit U%d is linked.\n", record.index);
                return true;
            }
    }
    return false;
}

// The growth's log from step 1 up to the final product, saving each step's product under dir.
void ReferenceGrowth(const FrameworkBuilder::Args& args, const Units& units, const std::string& dir)
{
    std::vector<Record> records;
    for (std::size_t j = 0; j < units.size(); ++j)
        records.push_back({units[j].first, units[j].second, static_cast<int>(j)});
    std::vector<int> counts(units.size(), 0);
    std::printf("Reaction step: 1\nReaction initializes with U0.\n\n");
    Molecule product = records[0].molecule;
    --records[0].remaining;
    counts[0] = 1;
    for (int step = 2;; ++step) {
        std::printf("Reaction step: %d\n", step);
        if (!AttachOne(records, product, counts)) {
            if (args.num_steps < 0) {
                std::printf("    No sites can react with each other. Reaction terminates.\n");
                break;
            }
            std::printf("    No unit is linked.\n");
        }
        std::printf("    Current product:\n");
        for (std::size_t k = 0; k < counts.size(); ++k) std::printf("      U%d: %d\n", static_cast<int>(k), counts[k]);
        int rings = 0;
        while (CloseOneRing(args.r_intra, product)) ++rings;
        std::printf("    %d intramolecular bonds are formed.\n", rings);
        product.SaveAsXYZ(dir + "/" + std::to_string(step) + ".xyz");
        std::printf("    Properties before relax:\n");
        FrameworkBuilder().CalcProperties(step, args, product);
        if (args.num_steps >= 0 && step >= args.num_steps) {
            std::printf("Maximum number of growing steps is reached. Reaction terminates.\n");
            break;
        }
    }
    std::printf("\n");
}

// The log from step 1 up to the line that names the final product.
std::string Steps(const std::string& log)
{
    const std::size_t begin = log.find("Reaction step: 1\n");
    const std::size_t end = log.find("The geometry, topology");
    if (begin == std::string::npos || end == std::string::npos) return log;
    return log.substr(begin, end - begin);
}

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

Molecule Unit(const std::string& name, int k)
{
    Molecule m;
    EXPECT_TRUE(m.LoadFromXYZ(testing_support::TestDataFile("units/" + name), false, "U" + std::to_string(k)));
    return m;
}

}  // namespace

TEST(GrowthReference, SeededGrowthsMatchTheReference)
{
    // Nodes and cups, all sites of type 0, link to each other and close rings; a cup's inner
    // site faces its own wall, so units placed there clash. The benzene and acid sites match
    // none of theirs, and the nodes and cups run out before the last steps.
    const Units units = {{Unit("tetraphenylmethane-node.xyz", 0), 6},
                         {Unit("cup.xyz", 1), 3},
                         {Unit("benzene-para.xyz", 2), 3},
                         {Unit("acetic-acid.xyz", 3), 2}};
    FrameworkBuilder::Args args;
    args.num_steps = 11;
    args.r_intra = 8.0;
    args.md_freq = 1000;
    args.geoopt_args.num_steps = 1;
    args.md_args.num_steps = 0;
    int rings = 0, clashes = 0, mismatches = 0, idle = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        TempDir dir;
        args.dir_fn = dir.path() + "/out";
        const testing_support::ProgramResult grown = testing_support::RunInChild([&] {
            std::srand(seed);
            FrameworkBuilder().Grow(args, units);
        });
        ASSERT_EQ(grown.exit_code, 0) << grown.out;
        const testing_support::ProgramResult reference = testing_support::RunInChild([&] {
            std::srand(seed);
            ReferenceGrowth(args, units, dir.path());
        });
        ASSERT_EQ(reference.exit_code, 0) << reference.out;
        const std::string steps = Steps(grown.out);
        EXPECT_EQ(steps, reference.out) << "seed " << seed;
        for (int step = 2; step <= args.num_steps; ++step) {
            const std::string name = "/" + std::to_string(step) + ".xyz";
            EXPECT_EQ(ReadFile(args.dir_fn + name), ReadFile(dir.path() + name)) << "seed " << seed << ", step " << step;
        }
        rings += Count(steps, "Form an intramolecular bond");
        clashes += Count(steps, "High steric interactions");
        mismatches += Count(steps, "Types do not match");
        idle += Count(steps, "No unit is linked");
    }
    // The seeds exercise every branch of a step.
    EXPECT_GT(rings, 20);
    EXPECT_GT(clashes, 4);
    EXPECT_GT(mismatches, 100);
    EXPECT_GT(idle, 10);
}
