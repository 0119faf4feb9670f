#include "framework/FrameworkBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sys/time.h>
#include <utility>

#include "framework/Properties.h"
#include "geometry/CellGrid.h"
#include "geometry/ComputationalGeometry.h"
#include "sys/RunStatus.h"
#include "sys/lmfprintf.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

// Timing of the clash test; printed only when do_print is set, which nothing does.
timeval start_time;
timeval end_time;
double duration = 0.0;
bool do_print = false;

// Squared clash distance: 0.7 x 0.7 as a double product.
const double kClashDistance2 = 0.7 * 0.7;

// Exchanges element i with a random one of 0..i for i = 1 .. L-1, drawing from rand().
template <class T>
void Shuffle(std::vector<T>& items)
{
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::size_t j = static_cast<std::size_t>(std::rand()) % (i + 1);
        if (j != i) std::swap(items[i], items[j]);
    }
}

// Mean of the listed atoms' coordinates; not finite for an empty list.
Vec3D Centroid(const std::vector<Vec3D>& coords, const std::vector<int>& atoms)
{
    Vec3D sum;
    for (int a : atoms) sum += coords[a];
    return sum / static_cast<double>(atoms.size());
}

bool Contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether a kept atom of the placed unit lies too near a kept atom of the product: the pairs
// that the clash test of the linked trial would compare, found through the product's grid.
bool PlacedUnitClashes(const CellGrid& grid, const Molecule& product, const Molecule& placed,
                       const Molecule::ReactiveSite& product_site,
                       const Molecule::ReactiveSite& unit_site)
{
    const std::vector<Vec3D>& old_atoms = product.GetCoords();
    const std::vector<Vec3D>& new_atoms = placed.GetCoords();
    for (int j = 0; j < placed.GetNumAtoms(); ++j) {
        if (Contains(unit_site.leaveB, j)) continue;
        const bool clash = grid.VisitNear(new_atoms[j], [&](int i) {
            return !Contains(product_site.leaveA, i) &&
                   SquaredDistance(old_atoms[i], new_atoms[j]) < kClashDistance2;
        });
        if (clash) return true;
    }
    return false;
}

}  // namespace

void FrameworkBuilder::Grow(const Args& args,
                            const std::vector<std::pair<Molecule, int> >& units) const
{
    mprintf(" -- Polymer Growing --\n");
    mprintf("All intermediates will be saved to \"%s\".\n", args.dir_fn.c_str());
    if (!MakeDirectory(args.dir_fn))
        RunStatus::ErrorTerminate("Cannot create directory \"%s\" to save intermediates. If this "
                                  "directory already exists, please delete it." OSTREL_AT,
                                  args.dir_fn.c_str(), OSTREL_HERE);
    mprintf("Molecular dynamics frequency:                   %d\n", args.md_freq);
    mprintf("Probe radius for accessible surface area (ASA): %.4f\n", args.r_probe);
    mprintf("ASA calculation frequency:                      %d\n", args.asa_freq);
    mprintf("The distance to activate intramolecular bonds:  %.4f Angstrom\n", args.r_intra);
    if (args.num_steps < 0)
        mprintf("Growing lasts until no reaction can occur.\n");
    else
        mprintf("Maximum number of growing steps:                %d\n", args.num_steps);
    mprintf("\n");

    std::vector<UnitMol> records;
    for (std::size_t j = 0; j < units.size(); ++j) {
        const int index = static_cast<int>(j);
        records.push_back({units[j].first, units[j].second, "U" + std::to_string(index), index});
        mprintf("Unit \"%s\": %s\n", units[j].first.GetFileName().c_str(),
                records.back().label.c_str());
    }
    mprintf("\n");

    std::vector<int> counts(records.size(), 0);
    mprintf("Reaction step: %d\n", 1);
    mprintf("Reaction initializes with %s.\n", records[0].label.c_str());
    mprintf("\n");
    Molecule product = records[0].molecule;
    --records[0].remaining;
    counts[0] = 1;

    for (int step = 2;; ++step) {
        mprintf("Reaction step: %d\n", step);
        const std::string base = args.dir_fn + "/" + std::to_string(step);
        if (!AttachOneUnit(records, product, counts)) {
            if (args.num_steps < 0) {
                mprintf("    No sites can react with each other. Reaction terminates.\n");
                break;
            }
            mprintf("    No unit is linked.\n");
        }
        mprintf("    Current product:\n");
        for (std::size_t k = 0; k < counts.size(); ++k)
            mprintf("      U%d: %d\n", static_cast<int>(k), counts[k]);
        mprintf("    %d intramolecular bonds are formed.\n", CloseRings(args.r_intra, product));
        product.Save(base);
        mprintf("    Properties before relax:\n");
        CalcProperties(step, args, product);
        if (step % args.md_freq == 0) {
            mprintf("\n");
            mprintf(" -- Relax the current product --\n");
            Relax(args, product, base + "-relax");
            mprintf(" ------- Relaxation done -------\n");
            mprintf("\n");
        }
        if (args.num_steps >= 0 && step >= args.num_steps) {
            mprintf("Maximum number of growing steps is reached. Reaction terminates.\n");
            break;
        }
    }

    mprintf("\n");
    const std::string product_path = args.dir_fn + "/product";
    mprintf("The geometry, topology, and force field parameters of the final product is saved to "
            "\"%s.*\".\n",
            product_path.c_str());
    product.Save(product_path);
    mprintf(" -- Relax the final product --\n");
    Relax(args, product, product_path + "-relax");
    mprintf(" ------- Relaxation done -------\n");
    mprintf("\n");
    mprintf("Product properties:\n");
    CalcProperties(0, args, product);
}

bool FrameworkBuilder::AttachOneUnit(std::vector<UnitMol>& records, Molecule& product,
                                     std::vector<int>& counts) const
{
    Shuffle(records);
    // The product does not change until a unit is attached, so one grid serves every trial;
    // it is built for the first placement that needs it.
    std::optional<CellGrid> grid;
    const auto product_grid = [&]() -> const CellGrid& {
        if (grid) return *grid;
        grid.emplace(product.GetCoords(), 0.7);
        int low, high;
        if (grid->Overflows(low, high))
            RunStatus::ErrorTerminate("Cannot test the product for clashes: the distance of atoms "
                                      "\"%d\" and \"%d\" overflows a double." OSTREL_AT,
                                      low + 1, high + 1, OSTREL_HERE);
        return *grid;
    };
    for (UnitMol& record : records) {
        if (record.remaining == 0) continue;
        std::vector<Molecule::ReactiveSite> unit_sites = record.molecule.GetReactiveSites();
        Shuffle(unit_sites);
        std::vector<Molecule::ReactiveSite> product_sites = product.GetReactiveSites();
        Shuffle(product_sites);
        if (unit_sites.empty() || product_sites.empty()) continue;
        const int num_unit_sites = static_cast<int>(unit_sites.size());
        const int num_product_sites = static_cast<int>(product_sites.size());
        for (int e = 0; e < num_unit_sites; ++e)
            for (int k = 0; k < num_product_sites; ++k) {
                const Molecule::ReactiveSite& unit_site = unit_sites[e];
                const Molecule::ReactiveSite& product_site = product_sites[k];
                mprintf("    Try to link U%d (site: %d/%d) on product (site: %d/%d) ... ",
                        record.index, e + 1, num_unit_sites, k + 1, num_product_sites);
                if (!Molecule::ReactiveSite::TypesMatch(product_site.typeA, unit_site.typeB)) {
                    mprintf("Types do not match. Fail.\n");
                    continue;
                }
                Molecule placed;
                if (!product.CanReact(product_site, record.molecule, unit_site) ||
                    !PlaceUnit(product, record.molecule, product_site, unit_site, placed)) {
                    mprintf("The sites give no defined placement. Fail.\n");
                    continue;
                }
                if (PlacedUnitClashes(product_grid(), product, placed, product_site, unit_site)) {
                    mprintf("High steric interactions. Fail.\n");
                    continue;
                }
                mprintf("OK. \n");
                product.React(product_site, placed, unit_site);
                --record.remaining;
                ++counts[record.index];
                mprintf("    Unit %s is linked.\n", record.label.c_str());
                return true;
            }
    }
    return false;
}

bool FrameworkBuilder::PlaceUnit(const Molecule& product, const Molecule& unit,
                                 const Molecule::ReactiveSite& product_site,
                                 const Molecule::ReactiveSite& unit_site, Molecule& placed) const
{
    if (product_site.linkA.empty() || product_site.leaveA.empty() || unit_site.linkB.empty() ||
        unit_site.leaveB.empty())
        return false;
    const Vec3D pl = Centroid(product.GetCoords(), product_site.linkA);
    const Vec3D pv = Centroid(product.GetCoords(), product_site.leaveA);
    const Vec3D ul = Centroid(unit.GetCoords(), unit_site.linkB);
    const Vec3D uv = Centroid(unit.GetCoords(), unit_site.leaveB);
    const Vec3D a[2] = {uv, ul};
    const Vec3D b[2] = {pl, pv};
    ComputationalGeometry geometry;
    Eigen::Matrix3d rotation;
    Vec3D unused[2];
    geometry.CalcBestFitRMSD(2, a, b, rotation, unused);
    const Vec3D cx = geometry.CalcCenter(2, a);
    const Vec3D cy = geometry.CalcCenter(2, b);

    placed = unit;
    const int n = unit.GetNumAtoms();
    Eigen::Matrix3Xd shifted(3, n);
    for (int i = 0; i < n; ++i) {
        const Vec3D d = unit.GetCoords()[i] - cx;
        shifted.col(i) << d.x, d.y, d.z;
    }
    const Eigen::Matrix3Xd turned = rotation * shifted;
    std::vector<Vec3D> moved(n);
    for (int i = 0; i < n; ++i) {
        moved[i] = cy + Vec3D(turned(0, i), turned(1, i), turned(2, i));
        if (!IsFinite(moved[i])) return false;
    }
    placed.SetCoords(moved.data());
    return true;
}

void FrameworkBuilder::LinkAndEliminate(const Molecule& product, const Molecule& unit,
                                        const Molecule::ReactiveSite& product_site,
                                        const Molecule::ReactiveSite& unit_site,
                                        Molecule& out) const
{
    Molecule placed;
    out = product;
    // Sites that cannot react or have no defined placement are never linked.
    if (product.CanReact(product_site, unit, unit_site) &&
        PlaceUnit(product, unit, product_site, unit_site, placed))
        out.React(product_site, placed, unit_site);
}

bool FrameworkBuilder::ThereIsClash(const Molecule& molecule, int h) const
{
    RunStatus::GetTime(start_time);
    const int n = molecule.GetNumAtoms();
    if (h > 0 && h < n) {
        const std::vector<Vec3D>& coords = molecule.GetCoords();
        for (int j = h; j < n; ++j)
            for (int i = 0; i < h; ++i)
                if (SquaredDistance(coords[i], coords[j]) < kClashDistance2) return true;
    }
    RunStatus::GetTime(end_time);
    RunStatus::GetDuration(end_time, start_time, duration);
    lmprintf(do_print, "ThereIsClash: %15.8f\n", duration);
    return false;
}

bool FrameworkBuilder::LinkAndEliminateOnce(double r, Molecule& molecule) const
{
    const std::vector<Molecule::ReactiveSite>& sites = molecule.GetReactiveSites();
    const int n = static_cast<int>(sites.size());
    if (n <= 0) return false;
    const std::vector<Vec3D>& coords = molecule.GetCoords();
    std::vector<Vec3D> centres_a(n), centres_b(n);
    for (int s = 0; s < n; ++s) {
        centres_a[s] = Centroid(coords, sites[s].linkA);
        centres_b[s] = Centroid(coords, sites[s].linkB);
    }
    // The first pair (a, b), a < b, in list order whose types sum to zero, that linking accepts
    // and whose link centroids lie closer than r.
    const CellGrid grid(centres_b, r);
    int low, high;
    if (grid.Overflows(low, high))
        RunStatus::ErrorTerminate("Cannot search for intramolecular bonds: the distance of sites "
                                  "\"%d\" and \"%d\" overflows a double." OSTREL_AT,
                                  low + 1, high + 1, OSTREL_HERE);
    for (int a = 0; a + 1 < n; ++a) {
        int best = n;
        grid.VisitNear(centres_a[a], [&](int b) {
            if (b > a && b < best &&
                Molecule::ReactiveSite::TypesMatch(sites[a].typeA, sites[b].typeB) &&
                molecule.CanReact(a, b) &&
                r > std::sqrt(SquaredDistance(centres_a[a], centres_b[b])))
                best = b;
            return false;
        });
        if (best < n) {
            mprintf("    Form an intramolecular bond between site %d and %d.\n", a + 1, best + 1);
            molecule.React(a, best);
            return true;
        }
    }
    return false;
}

int FrameworkBuilder::CloseRings(double r, Molecule& product) const
{
    int count = 0;
    while (LinkAndEliminateOnce(r, product)) ++count;
    return count;
}

void FrameworkBuilder::LinkAndEliminate(double r, Molecule& molecule) const
{
    mprintf("    %d intramolecular bonds are formed.\n", CloseRings(r, molecule));
}

double FrameworkBuilder::CalcMaxL(const Molecule& molecule) const
{
    const std::vector<Vec3D>& coords = molecule.GetCoords();
    double longest = -1.0;
    for (std::size_t i = 0; i < coords.size(); ++i)
        for (std::size_t j = i + 1; j < coords.size(); ++j)
            longest = std::max(longest, std::sqrt(SquaredDistance(coords[i], coords[j])));
    return longest;
}

void FrameworkBuilder::CalcProperties(int /*step*/, const Args& /*args*/,
                                      const Molecule& molecule) const
{
    const double mass = Properties::CalcTotalMass(molecule);
    double edges[3];
    Properties::CalcBoundingVolume(molecule, edges);
    const double gyration = Properties::CalcGyrationRadius(molecule);
    double dimension = 0.0, r2 = 0.0;
    Properties::CalcDimension(molecule, dimension, r2);
    double density = 0.0, asa = 0.0;
    Properties::CalcInnerDensityAndASA(molecule, 1.8, density, asa);
    // The report shows no number that is not finite (coordinates too far apart overflow the
    // box and the radius of gyration).
    const std::pair<const char*, double> values[] = {
        {"total mole mass", mass},         {"bounding box", edges[0]},
        {"bounding box", edges[1]},        {"bounding box", edges[2]},
        {"radius of gyration", gyration},  {"fractal dimension", dimension},
        {"fractal dimension", r2},         {"inner density", density}};
    for (const auto& value : values)
        if (!std::isfinite(value.second))
            RunStatus::ErrorTerminate("Cannot report the properties of the product: its %s is not "
                                      "a finite number." OSTREL_AT,
                                      value.first, OSTREL_HERE);
    mprintf("     - Number of atoms:         %d\n", molecule.GetNumAtoms());
    mprintf("     - Total mole mass (mN):    %.8f g/mol\n", mass);
    mprintf("     - Bounding box:            %.8f x %.8f x %.8f Angstrom\n", edges[0], edges[1],
            edges[2]);
    mprintf("     - Radius of gyration (RN): %.8f Angstrom\n", gyration);
    mprintf("     - Fractal dimension:       %.8f (R^2 = %.4f)\n", dimension, r2);
    mprintf("     - Density (Inner sampling):  %.8f g/cm^3\n", density);
}

}  // namespace ostrel
