#ifndef OSTREL_GEOMETRY_COMPUTATIONALGEOMETRY_H
#define OSTREL_GEOMETRY_COMPUTATIONALGEOMETRY_H

#include <Eigen/Dense>

#include "geometry/Vec3D.h"

namespace ostrel {

// Geometric measures on points; angles in radians. Derivative arrays hold one vector per point.
class ComputationalGeometry {
public:
    ComputationalGeometry() {}
    ~ComputationalGeometry() {}

    // Sum of the (weighted) points divided by n.
    Vec3D CalcCenter(int n, const Vec3D* points, const double* weights = nullptr) const;
    double CalcLength(const Vec3D& a, const Vec3D& b) const;
    double CalcLengthD1(const Vec3D& a, const Vec3D& b, Vec3D* d) const;
    double CalcAngle(const Vec3D& a, const Vec3D& b, const Vec3D& c) const;
    double CalcAngleD1(const Vec3D& a, const Vec3D& b, const Vec3D& c, Vec3D* d) const;
    double CalcDihedral(const Vec3D& p1, const Vec3D& p2, const Vec3D& p3, const Vec3D& p4) const;
    double CalcDihedralD1(const Vec3D& p1, const Vec3D& p2, const Vec3D& p3, const Vec3D& p4,
                          Vec3D* d) const;
    // Rotation carrying the centred set a onto the centred set b (quaternion method); returns
    // the RMSD after superposition and its derivatives with respect to the points of a.
    double CalcBestFitRMSD(int n, const Vec3D* a, const Vec3D* b, Eigen::Matrix3d& rotation,
                           Vec3D* g) const;
};

}  // namespace ostrel

#endif
