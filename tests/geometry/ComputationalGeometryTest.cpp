#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "geometry/ComputationalGeometry.h"

using ostrel::ComputationalGeometry;
using ostrel::Vec3D;

namespace {

const double kPi = 3.141592653589793;

void ExpectVec(const Vec3D& v, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

double& Component(Vec3D& v, int k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

// Compares analytic derivatives with central differences of the measure over all points.
void ExpectFiniteDifferences(std::vector<Vec3D> points, const Vec3D* analytic,
                             const std::function<double(const std::vector<Vec3D>&)>& measure)
{
    const double h = 1e-6;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            std::vector<Vec3D> plus(points), minus(points);
            Component(plus[i], k) += h;
            Component(minus[i], k) -= h;
            double numeric = (measure(plus) - measure(minus)) / (2 * h);
            Vec3D a = analytic[i];
            EXPECT_NEAR(Component(a, k), numeric, 1e-7) << "point " << i << " axis " << k;
        }
}

Vec3D DihedralEnd(double degrees)
{
    double t = degrees * kPi / 180.0;
    return Vec3D(std::cos(t), std::sin(t), 1.0);
}

}  // namespace

TEST(ComputationalGeometry, Center)
{
    ComputationalGeometry g;
    const Vec3D p[2] = {{0, 0, 0}, {2, 0, 0}};
    const double w[2] = {1.0, 3.0};
    ExpectVec(g.CalcCenter(2, p), 1, 0, 0);
    ExpectVec(g.CalcCenter(2, p, w), 3, 0, 0);
}

TEST(ComputationalGeometry, AngleClampsDifferBetweenMeasureAndDerivative)
{
    ComputationalGeometry g;
    Vec3D d[3];
    // Vertex in the middle: cosine -1.
    EXPECT_DOUBLE_EQ(g.CalcAngle({1, 0, 0}, {0, 0, 0}, {-1, 0, 0}), 3.1401784399095485);
    EXPECT_DOUBLE_EQ(g.CalcAngleD1({1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, d), kPi);
    ExpectVec(d[1], 0, 0, 0);
    // Vertex at one end: cosine 1.
    EXPECT_EQ(g.CalcAngle({1, 0, 0}, {0, 0, 0}, {2, 0, 0}), 0.0);
    EXPECT_EQ(g.CalcAngleD1({1, 0, 0}, {0, 0, 0}, {2, 0, 0}, d), 0.0);
    ExpectVec(d[0], 0, 0, 0);
    // A cosine just above -1: acos in the measure, pi in the derivative form.
    Vec3D c(-1.0, 1e-3, 0.0);
    double angle = g.CalcAngle({1, 0, 0}, {0, 0, 0}, c);
    EXPECT_GT(angle, 3.1401784399095485);
    EXPECT_LT(angle, kPi);
    EXPECT_DOUBLE_EQ(g.CalcAngleD1({1, 0, 0}, {0, 0, 0}, c, d), kPi);
}

TEST(ComputationalGeometry, RightAngleDerivatives)
{
    ComputationalGeometry g;
    Vec3D d[3];
    EXPECT_DOUBLE_EQ(g.CalcAngle({1, 0, 0}, {0, 0, 0}, {0, 1, 0}), kPi / 2);
    EXPECT_DOUBLE_EQ(g.CalcAngleD1({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, d), kPi / 2);
    ExpectVec(d[0], 0, -1, 0);
    ExpectVec(d[1], 1, 1, 0);
    ExpectVec(d[2], -1, 0, 0);
}

TEST(ComputationalGeometry, DihedralSignConvention)
{
    ComputationalGeometry g;
    const Vec3D p1(1, 0, 0), p2(0, 0, 0), p3(0, 0, 1);
    const std::pair<double, double> cases[] = {{90, kPi / 2}, {-90, -kPi / 2}, {30, kPi / 6}};
    for (const auto& c : cases) {
        Vec3D d[4];
        EXPECT_NEAR(g.CalcDihedral(p1, p2, p3, DihedralEnd(c.first)), c.second, 1e-12) << c.first;
        EXPECT_NEAR(g.CalcDihedralD1(p1, p2, p3, DihedralEnd(c.first), d), c.second, 1e-12);
    }
}

TEST(ComputationalGeometry, DerivativesMatchFiniteDifferences)
{
    ComputationalGeometry g;
    const std::vector<Vec3D> pts = {{0.3, -0.2, 0.1}, {1.4, 0.2, -0.3}, {1.9, 1.5, 0.4}, {3.1, 1.7, 1.6}};
    Vec3D d[4];
    g.CalcLengthD1(pts[0], pts[1], d);
    ExpectFiniteDifferences({pts[0], pts[1]}, d,
                            [&](const std::vector<Vec3D>& p) { return g.CalcLength(p[0], p[1]); });
    g.CalcAngleD1(pts[0], pts[1], pts[2], d);
    ExpectFiniteDifferences({pts[0], pts[1], pts[2]}, d, [&](const std::vector<Vec3D>& p) {
        return g.CalcAngle(p[0], p[1], p[2]);
    });
    g.CalcDihedralD1(pts[0], pts[1], pts[2], pts[3], d);
    ExpectFiniteDifferences(pts, d, [&](const std::vector<Vec3D>& p) {
        return g.CalcDihedral(p[0], p[1], p[2], p[3]);
    });
    ExpectVec(Vec3D(d[0].x + d[1].x + d[2].x + d[3].x, d[0].y + d[1].y + d[2].y + d[3].y,
                    d[0].z + d[1].z + d[2].z + d[3].z),
              0, 0, 0);
}

TEST(ComputationalGeometry, BestFitOfAShiftedSetIsTheIdentity)
{
    ComputationalGeometry g;
    const Vec3D a[3] = {{0, 0, 0}, {1, 0.5, 0}, {0.2, 1.3, 0.7}};
    Vec3D b[3], grad[3];
    for (int i = 0; i < 3; ++i) b[i] = Vec3D(a[i].x + 3, a[i].y - 1, a[i].z + 2);
    Eigen::Matrix3d r;
    double rmsd = g.CalcBestFitRMSD(3, a, b, r, grad);
    EXPECT_GE(rmsd, 0.0);
    EXPECT_NEAR(rmsd, 0.0, 1e-6);
    EXPECT_TRUE(r.isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    for (const Vec3D& v : grad) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

TEST(ComputationalGeometry, BestFitFindsAQuarterTurn)
{
    ComputationalGeometry g;
    const Vec3D a[4] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0.5, 0.5, 1}};
    Vec3D b[4], grad[4];
    for (int i = 0; i < 4; ++i) b[i] = Vec3D(-a[i].y + 5, a[i].x - 2, a[i].z + 1);
    Eigen::Matrix3d r;
    EXPECT_NEAR(g.CalcBestFitRMSD(4, a, b, r, grad), 0.0, 1e-6);
    Eigen::Matrix3d expected;
    expected << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    EXPECT_TRUE(r.isApprox(expected, 1e-12)) << r;
}

TEST(ComputationalGeometry, BestFitOfTwoPointsAlignsTheirLine)
{
    ComputationalGeometry g;
    const Vec3D a[2] = {{0, 0, 0}, {1.4, 0, 0}};
    const Vec3D b[2] = {{5, 5, 5}, {5, 6.5, 5}};
    Vec3D grad[2];
    Eigen::Matrix3d r;
    EXPECT_NEAR(g.CalcBestFitRMSD(2, a, b, r, grad), 0.05, 1e-12);
    Eigen::Vector3d x = r * Eigen::Vector3d::UnitX();
    EXPECT_TRUE(x.isApprox(Eigen::Vector3d::UnitY(), 1e-12)) << x;
}

TEST(ComputationalGeometry, BestFitDerivativesMatchFiniteDifferences)
{
    ComputationalGeometry g;
    const std::vector<Vec3D> a = {{0, 0, 0}, {1.2, 0.1, 0}, {0.3, 1.1, 0.2}, {0.4, 0.2, 1.3}};
    const Vec3D b[4] = {{0.1, 0.2, 0}, {0.9, 1.0, 0.3}, {-0.8, 0.6, 0.1}, {0.2, -0.1, 1.2}};
    Vec3D grad[4], scratch[4];
    Eigen::Matrix3d r;
    g.CalcBestFitRMSD(4, a.data(), b, r, grad);
    ExpectFiniteDifferences(a, grad, [&](const std::vector<Vec3D>& p) {
        return g.CalcBestFitRMSD(4, p.data(), b, r, scratch);
    });
}
