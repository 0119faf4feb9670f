#include "geometry/ComputationalGeometry.h"

#include <cmath>
#include <vector>

namespace ostrel {

namespace {

Vec3D Unit(const Vec3D& a)
{
    return a / Norm(a);
}

}  // namespace

Vec3D ComputationalGeometry::CalcCenter(int n, const Vec3D* points, const double* weights) const
{
    Vec3D s;
    for (int i = 0; i < n; ++i) {
        double w = weights != nullptr ? weights[i] : 1.0;
        s += w * points[i];
    }
    return s / n;
}

double ComputationalGeometry::CalcLength(const Vec3D& a, const Vec3D& b) const
{
    return Norm(a - b);
}

double ComputationalGeometry::CalcLengthD1(const Vec3D& a, const Vec3D& b, Vec3D* d) const
{
    Vec3D r = a - b;
    double length = Norm(r);
    d[0] = r / length;
    d[1] = -d[0];
    return length;
}

double ComputationalGeometry::CalcAngle(const Vec3D& a, const Vec3D& b, const Vec3D& c) const
{
    double cs = Dot(Unit(a - b), Unit(c - b));
    if (cs >= 0.999999) return 0.0;
    if (cs <= -1.0) return 3.1401784399095485;  // acos(-0.999999)
    return std::acos(cs);
}

double ComputationalGeometry::CalcAngleD1(const Vec3D& a, const Vec3D& b, const Vec3D& c,
                                          Vec3D* d) const
{
    Vec3D ba = a - b, bc = c - b;
    Vec3D u = Unit(ba), v = Unit(bc);
    double cs = Dot(u, v);
    if (cs >= 0.999999 || cs <= -0.999999) {
        d[0] = d[1] = d[2] = Vec3D();
        return cs > 0.0 ? 0.0 : 3.141592653589793;
    }
    Vec3D n = Unit(Cross(u, v));
    d[0] = Cross(u, n) / Norm(ba);
    d[2] = Cross(n, v) / Norm(bc);
    d[1] = -d[0] - d[2];
    return std::acos(cs);
}

double ComputationalGeometry::CalcDihedral(const Vec3D& p1, const Vec3D& p2, const Vec3D& p3,
                                           const Vec3D& p4) const
{
    Vec3D b1 = Unit(p2 - p1), b2 = Unit(p3 - p2), b3 = Unit(p4 - p3);
    Vec3D n1 = Unit(Cross(b1, b2)), n2 = Unit(Cross(b2, b3));
    Vec3D m = Unit(Cross(n2, b2));
    return std::atan2(Dot(n1, m), Dot(n1, n2));
}

double ComputationalGeometry::CalcDihedralD1(const Vec3D& p1, const Vec3D& p2, const Vec3D& p3,
                                             const Vec3D& p4, Vec3D* d) const
{
    Vec3D r12v = p2 - p1, r23v = p3 - p2, r34v = p4 - p3;
    double r12 = Norm(r12v), r23 = Norm(r23v), r34 = Norm(r34v);
    Vec3D b1 = r12v / r12, b2 = r23v / r23, b3 = r34v / r34;
    Vec3D c12 = Cross(b1, b2), c23 = Cross(b2, b3);
    Vec3D n1 = Unit(c12), n2 = Unit(c23), m = Unit(Cross(n2, b2));
    double w = Dot(b1, b2), v = Dot(b2, b3);
    d[0] = c12 / ((w * w - 1.0) * r12);
    d[3] = c23 / ((1.0 - v * v) * r34);
    Vec3D t = d[3] * (v * r34) - d[0] * (w * r12);
    d[1] = t / r23 - d[0];
    d[2] = -d[0] - d[1] - d[3];
    return std::atan2(Dot(n1, m), Dot(n1, n2));
}

double ComputationalGeometry::CalcBestFitRMSD(int n, const Vec3D* a, const Vec3D* b,
                                              Eigen::Matrix3d& rotation, Vec3D* g) const
{
    Vec3D ca = CalcCenter(n, a), cb = CalcCenter(n, b);
    std::vector<Vec3D> ac(static_cast<std::size_t>(n)), bc(static_cast<std::size_t>(n));
    Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
    double sum_sq = 0.0;
    for (int i = 0; i < n; ++i) {
        ac[i] = a[i] - ca;
        bc[i] = b[i] - cb;
        Eigen::Vector3d pa(ac[i].x, ac[i].y, ac[i].z), pb(bc[i].x, bc[i].y, bc[i].z);
        s += pa * pb.transpose();
        sum_sq += pa.squaredNorm() + pb.squaredNorm();
    }
    const double sxx = s(0, 0), sxy = s(0, 1), sxz = s(0, 2);
    const double syx = s(1, 0), syy = s(1, 1), syz = s(1, 2);
    const double szx = s(2, 0), szy = s(2, 1), szz = s(2, 2);
    // Only the lower triangle is filled; the solver reads only that.
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    m(0, 0) = sxx + syy + szz;
    m(1, 0) = syz - szy;
    m(2, 0) = szx - sxz;
    m(3, 0) = sxy - syx;
    m(1, 1) = sxx - syy - szz;
    m(2, 1) = sxy + syx;
    m(3, 1) = sxz + szx;
    m(2, 2) = -sxx + syy - szz;
    m(3, 2) = syz + szy;
    m(3, 3) = -sxx - syy + szz;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(m);
    const double lambda = solver.eigenvalues()(3);
    const Eigen::Vector4d q = solver.eigenvectors().col(3);
    const double q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
    rotation(0, 0) = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    rotation(0, 1) = 2.0 * (q1 * q2 - q0 * q3);
    rotation(0, 2) = 2.0 * (q1 * q3 + q0 * q2);
    rotation(1, 0) = 2.0 * (q1 * q2 + q0 * q3);
    rotation(1, 1) = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    rotation(1, 2) = 2.0 * (q2 * q3 - q0 * q1);
    rotation(2, 0) = 2.0 * (q1 * q3 - q0 * q2);
    rotation(2, 1) = 2.0 * (q2 * q3 + q0 * q1);
    rotation(2, 2) = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    // Rounding can leave a tiny negative value for sets that superpose exactly.
    const double msd = (sum_sq - 2.0 * lambda) / n;
    const double rmsd = msd > 0.0 ? std::sqrt(msd) : 0.0;
    for (int i = 0; i < n; ++i) {
        if (rmsd == 0.0) {
            g[i] = Vec3D();
            continue;
        }
        Eigen::Vector3d back = rotation.transpose() * Eigen::Vector3d(bc[i].x, bc[i].y, bc[i].z);
        g[i] = (ac[i] - Vec3D(back(0), back(1), back(2))) / (n * rmsd);
    }
    return rmsd;
}

}  // namespace ostrel
