#include "framework/Properties.h"

#include <algorithm>
#include <cmath>

#include "charmm/PointCloud.h"
#include "mesh/BoundingBox.h"
#include "sys/ComputationalResource.h"
#include "sys/tinyfuns.h"

namespace ostrel {

namespace {

double Weight(const Molecule& molecule, int i)
{
    return molecule.GetAtomInfos()[i].element.weight;
}

// Centre of mass and total mass.
Vec3D CenterOfMass(const Molecule& molecule, double& total)
{
    total = 0.0;
    Vec3D sum;
    for (int i = 0; i < molecule.GetNumAtoms(); ++i) {
        const double m = Weight(molecule, i);
        const Vec3D& p = molecule.GetCoords()[i];
        total += m;
        sum += m * p;
    }
    return sum / total;
}

Eigen::Vector3d ToEigen(const Vec3D& p)
{
    return Eigen::Vector3d(p.x, p.y, p.z);
}

Vec3D ToVec(const Eigen::Vector3d& p)
{
    return Vec3D(p.x(), p.y(), p.z());
}

double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Whether the sphere k (centre ck, radius rk) overlaps the sphere of atom i and holds its
// surface point s strictly inside.
bool Buries(const Vec3D& ci, double ri, const Vec3D& s, const Vec3D& ck, double rk)
{
    const double reach = ri + rk;
    return SquaredDistance(ci, ck) <= reach * reach && SquaredDistance(s, ck) < rk * rk;
}

// The exposed part of atom i's sphere, radius^2 times the share of its sample points that no
// other sphere buries; the candidates are the atoms of list, or all other atoms without one.
double ExposedArea(int i, const std::vector<Vec3D>& coords, const std::vector<double>& radius,
                   const std::vector<Vec3D>& directions, const std::vector<int>* list)
{
    const int n = static_cast<int>(radius.size());
    const Vec3D& c = coords[i];
    const double r = radius[i];
    int buried = 0;
    for (const Vec3D& u : directions) {
        const Vec3D s = c + r * u;
        bool hidden = false;
        if (list != nullptr) {
            for (std::size_t j = 0; j < list->size() && !hidden; ++j)
                hidden = Buries(c, r, s, coords[(*list)[j]], radius[(*list)[j]]);
        } else {
            for (int k = 0; k < n && !hidden; ++k) hidden = k != i && Buries(c, r, s, coords[k], radius[k]);
        }
        if (hidden) ++buried;
    }
    const double samples = static_cast<double>(directions.size());
    return r * r * (samples - buried) * (1.0 / samples);
}

// 4 pi times the exposed areas of all atoms; lists, when given, hold each atom's candidates.
double SumExposedAreas(const std::vector<Vec3D>& coords, const std::vector<double>& radius,
                       const std::vector<Vec3D>& directions, const std::vector<std::vector<int> >* lists)
{
    const int n = static_cast<int>(radius.size());
    // Each thread sums its fixed share of the atoms; the sums are added in thread order.
    const int team = ComputationalResource::TeamFor(n);
    std::vector<double> partials(static_cast<std::size_t>(team), 0.0);
#pragma omp parallel num_threads(team)
    {
        const ComputationalResource::Share share = ComputationalResource::StaticShare(n);
        double partial = 0.0;
        for (int i = share.first; i < share.last; ++i)
            partial += ExposedArea(i, coords, radius, directions, lists != nullptr ? &(*lists)[i] : nullptr);
        partials[ComputationalResource::GetOpenMPRank()] = partial;
    }
    double total = 0.0;
    for (double partial : partials) total += partial;
    return 12.566370614359172 * total;
}

// Probe-enlarged radii of the first min(coords, atoms) atoms.
std::vector<double> EnlargedRadii(const std::vector<Vec3D>& coords,
                                  const std::vector<Molecule::AtomInfo>& atoms, double probe_radius)
{
    std::vector<double> radius(std::min(coords.size(), atoms.size()));
    for (std::size_t i = 0; i < radius.size(); ++i) radius[i] = probe_radius + atoms[i].element.vdw_radius;
    return radius;
}

// Every atom's neighbours closer than twice (probe + 4) Angstrom, above the largest van der
// Waals radius, plus a skin of 0.5: the lower ones ascending, then the higher ones ascending.
std::vector<std::vector<int> > SurfaceNeighbourLists(const std::vector<Vec3D>& coords, int n,
                                                     double probe_radius)
{
    std::vector<std::vector<int> > lists;
    PointCloud cloud;
    cloud.UpdatePairLists(n, coords.data(), (probe_radius + 4.0) * 2.0, 0.5, false, nullptr, lists);
    // When k is reached, its list still holds only its lower neighbours.
    for (int k = 0; k < n; ++k)
        for (int i : lists[k]) lists[i].push_back(k);
    return lists;
}

}  // namespace

double Properties::CalcTotalMass(const Molecule& molecule)
{
    double total = 0.0;
    for (int i = 0; i < molecule.GetNumAtoms(); ++i) total += Weight(molecule, i);
    return total;
}

double Properties::CalcGyrationRadius(const Molecule& molecule)
{
    double total = 0.0;
    const Vec3D c = CenterOfMass(molecule, total);
    if (!(total > 0.0)) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < molecule.GetNumAtoms(); ++i)
        sum += Weight(molecule, i) * SquaredDistance(molecule.GetCoords()[i], c);
    return std::sqrt(sum / total);
}

void Properties::CalcDimension(const Molecule& molecule, double& dimension, double& r2)
{
    double total = 0.0;
    const Vec3D c = CenterOfMass(molecule, total);
    const std::vector<Vec3D>& coords = molecule.GetCoords();
    const int n = molecule.GetNumAtoms();
    int centre = 0;
    double nearest = 1e99;
    for (int i = 0; i < n; ++i) {
        const double d2 = SquaredDistance(coords[i], c);
        if (d2 < nearest) {
            nearest = d2;
            centre = i;
        }
    }
    std::vector<double> d(n);
    double largest = -1.0;
    for (int j = 0; j < n; ++j) {
        d[j] = std::sqrt(SquaredDistance(coords[j], coords[centre]));
        if (d[j] > largest) largest = d[j];
    }
    const double step = 0.1 * largest;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int i = 1; i <= 10; ++i) {
        const double radius = i * step;
        double mass = 0.0;
        for (int j = 0; j < n; ++j)
            if (d[j] < radius) mass += Weight(molecule, j);
        const double x = std::log(radius), y = std::log(mass);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    // A single atom, coincident atoms or massless atoms leave the fit undefined: 0 is printed.
    dimension = FiniteOrZero((10.0 * sxy - sx * sy) / (10.0 * sxx - sx * sx));
    const double r = (sxy - 0.1 * sx * sy) / std::sqrt((sxx - 0.1 * sx * sx) * (syy - 0.1 * sy * sy));
    r2 = FiniteOrZero(r * r);
}

void Properties::CalcInnerDensityAndASA(const Molecule& molecule, double /*probe_radius*/,
                                        double& density, double& /*asa*/)
{
    const std::vector<Vec3D>& coords = molecule.GetCoords();
    density = 0.0;
    if (coords.empty()) return;
    Eigen::Vector3d lo = ToEigen(coords[0]), hi = lo;
    for (const Vec3D& p : coords) {
        lo = lo.cwiseMin(ToEigen(p));
        hi = hi.cwiseMax(ToEigen(p));
    }
    const Eigen::Vector3d t = 0.3333333333333333 * (hi - lo);
    const Eigen::Vector3d inner_lo = lo + t, inner_hi = hi - t;
    const Eigen::Vector3d edges = inner_hi - inner_lo;
    const double volume = edges.x() * edges.y() * edges.z();
    double inner_mass = 0.0;
    for (int i = 0; i < molecule.GetNumAtoms(); ++i) {
        const Eigen::Vector3d p = ToEigen(coords[i]);
        if ((p.array() >= inner_lo.array()).all() && (p.array() <= inner_hi.array()).all())
            inner_mass += Weight(molecule, i);
    }
    // A flat or linear product has no inner volume; its density is reported as 0.
    if (volume > 0.0) density = inner_mass * 1.6611295681063123 / volume;
}

void Properties::CalcBoundingBox(const std::vector<Vec3D>& points, std::vector<Vec3D>& corners)
{
    std::vector<Vertex> vertices(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        vertices[i].he = nullptr;
        vertices[i].position = ToEigen(points[i]);
        vertices[i].index = static_cast<int>(i);
    }
    BoundingBox box;
    box.computeOrientedBox(vertices);
    corners.assign(8, Vec3D());
    if (box.axis_points.size() != 6) return;
    const std::vector<Eigen::Vector3d>& p = box.axis_points;
    corners[0] = ToVec(p[0] + p[2] + p[4]);
    corners[1] = ToVec(p[1] + p[2] + p[4]);
    corners[2] = ToVec(p[1] + p[2] + p[5]);
    corners[3] = ToVec(p[0] + p[2] + p[5]);
    corners[4] = ToVec(p[0] + p[3] + p[4]);
    corners[5] = ToVec(p[1] + p[3] + p[4]);
    corners[6] = ToVec(p[1] + p[3] + p[5]);
    corners[7] = ToVec(p[0] + p[3] + p[5]);
}

void Properties::CalcBoundingVolume(const Molecule& molecule, double edges[3])
{
    std::vector<Vec3D> corners;
    CalcBoundingBox(molecule.GetCoords(), corners);
    edges[0] = std::sqrt(SquaredDistance(corners[1], corners[0]));
    edges[1] = std::sqrt(SquaredDistance(corners[3], corners[0]));
    edges[2] = std::sqrt(SquaredDistance(corners[4], corners[0]));
}

std::vector<Vec3D> Properties::DrawSampleDirections()
{
    std::vector<Vec3D> directions(100);
    for (Vec3D& u : directions) {
        const double phi = rand01() * 6.283185307179586;
        const double theta = std::acos(2.0 * rand01() - 1.0);
        u = Vec3D(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
    }
    return directions;
}

double Properties::CalcSampledSurfaceArea(const std::vector<Vec3D>& coords,
                                          const std::vector<Molecule::AtomInfo>& atoms,
                                          double probe_radius, const std::vector<Vec3D>& directions,
                                          bool neighbour_lists)
{
    const std::vector<double> radius = EnlargedRadii(coords, atoms, probe_radius);
    const int n = static_cast<int>(radius.size());
    if (n == 0 || directions.empty()) return 0.0;
    if (!neighbour_lists) return SumExposedAreas(coords, radius, directions, nullptr);
    const std::vector<std::vector<int> > lists = SurfaceNeighbourLists(coords, n, probe_radius);
    return SumExposedAreas(coords, radius, directions, &lists);
}

double Properties::CalcAccessibleSurfaceArea(const Molecule& molecule, double probe_radius)
{
    return CalcInnerAccessibleSurfaceArea(molecule.GetCoords(), molecule.GetAtomInfos(), probe_radius);
}

double Properties::CalcAccessibleSurfaceAreaFast(const Molecule& molecule, double probe_radius)
{
    return CalcSampledSurfaceArea(molecule.GetCoords(), molecule.GetAtomInfos(), probe_radius,
                                  DrawSampleDirections(), true);
}

double CalcInnerAccessibleSurfaceArea(const std::vector<Vec3D>& coords,
                                      const std::vector<Molecule::AtomInfo>& atoms, double probe_radius)
{
    return Properties::CalcSampledSurfaceArea(coords, atoms, probe_radius, Properties::DrawSampleDirections(),
                                              false);
}

}  // namespace ostrel
