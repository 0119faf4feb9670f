#ifndef OSTREL_FRAMEWORK_PROPERTIES_H
#define OSTREL_FRAMEWORK_PROPERTIES_H

#include <vector>

#include "chem/Molecule.h"
#include "geometry/Vec3D.h"

namespace ostrel {

// Structural properties of a molecule, from its coordinates and element weights.
class Properties {
public:
    Properties() {}
    ~Properties() {}

    // g/mol
    static double CalcTotalMass(const Molecule& molecule);
    // Mass-weighted, Angstrom; 0 for a molecule without mass.
    static double CalcGyrationRadius(const Molecule& molecule);
    // Mass fractal dimension about the atom nearest the centre of mass, and the R^2 of its fit;
    // both 0 where the fit is undefined (a single atom, or a fit without variance).
    static void CalcDimension(const Molecule& molecule, double& dimension, double& r2);
    // Density of the middle third of the axis-aligned box in g/cm^3 (0 when that box has no
    // volume); probe_radius and asa play no part.
    static void CalcInnerDensityAndASA(const Molecule& molecule, double probe_radius,
                                       double& density, double& asa);
    // The eight corners of the oriented bounding box of the points.
    static void CalcBoundingBox(const std::vector<Vec3D>& points, std::vector<Vec3D>& corners);
    // Edge lengths of the molecule's oriented box: along its first, third and second axis.
    static void CalcBoundingVolume(const Molecule& molecule, double edges[3]);

    // Probe-accessible surface area in square Angstrom, sampled on every atom's sphere of radius
    // probe + van der Waals radius along 100 random directions drawn afresh at each call. The
    // first tests every point against every other atom, the fast one against the atom's
    // neighbour list only; both count the same points.
    static double CalcAccessibleSurfaceArea(const Molecule& molecule, double probe_radius);
    static double CalcAccessibleSurfaceAreaFast(const Molecule& molecule, double probe_radius);
    // 100 unit directions, uniform over the sphere, from rand01.
    static std::vector<Vec3D> DrawSampleDirections();
    // The area sampled along the given directions over the first min(coords, atoms) atoms;
    // with neighbour_lists each atom's points are tested against its neighbour list only.
    static double CalcSampledSurfaceArea(const std::vector<Vec3D>& coords,
                                         const std::vector<Molecule::AtomInfo>& atoms,
                                         double probe_radius, const std::vector<Vec3D>& directions,
                                         bool neighbour_lists);
};

// CalcAccessibleSurfaceArea over coordinate and atom-record lists (the shorter one counts).
double CalcInnerAccessibleSurfaceArea(const std::vector<Vec3D>& coords,
                                      const std::vector<Molecule::AtomInfo>& atoms,
                                      double probe_radius);

}  // namespace ostrel

#endif
