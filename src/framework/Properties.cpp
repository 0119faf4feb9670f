#include "framework/Properties.h"

#include <cmath>

#include "mesh/BoundingBox.h"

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
        sum.x += m * p.x;
        sum.y += m * p.y;
        sum.z += m * p.z;
    }
    const double scale = 1.0 / total;
    return Vec3D(sum.x * scale, sum.y * scale, sum.z * scale);
}

double Distance2(const Vec3D& a, const Vec3D& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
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
        sum += Weight(molecule, i) * Distance2(molecule.GetCoords()[i], c);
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
        const double d2 = Distance2(coords[i], c);
        if (d2 < nearest) {
            nearest = d2;
            centre = i;
        }
    }
    std::vector<double> d(n);
    double largest = -1.0;
    for (int j = 0; j < n; ++j) {
        d[j] = std::sqrt(Distance2(coords[j], coords[centre]));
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
    edges[0] = std::sqrt(Distance2(corners[1], corners[0]));
    edges[1] = std::sqrt(Distance2(corners[3], corners[0]));
    edges[2] = std::sqrt(Distance2(corners[4], corners[0]));
}

}  // namespace ostrel
