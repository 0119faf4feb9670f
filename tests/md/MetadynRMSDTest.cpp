// The RMSD metadynamics bias: the RMSD against an SVD best fit, the gradient against finite
// differences, invariance under rigid motion, the hill limit, and the biased dynamics loop.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "chem/Driver.h"
#include "md/MetadynRMSD.h"
#include "md/MolecularDynamics.h"
#include "support/RunProgram.h"
#include "sys/ComputationalResource.h"

using ostrel::Driver;
using ostrel::MetadynRMSD;
using ostrel::MolecularDynamics;
using ostrel::Vec3D;

namespace {

std::vector<Vec3D> RandomStructure(int n, unsigned seed, double spread)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-spread, spread);
    std::vector<Vec3D> x;
    for (int i = 0; i < n; ++i) x.push_back(Vec3D(u(engine), u(engine), u(engine)));
    return x;
}

// Rotation about the axis (1, 2, 3) by angle, then a shift.
std::vector<Vec3D> Moved(const std::vector<Vec3D>& x, double angle, const Eigen::Vector3d& shift)
{
    const Eigen::Matrix3d r = Eigen::AngleAxisd(angle, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    std::vector<Vec3D> y;
    for (const Vec3D& p : x) {
        const Eigen::Vector3d q = r * Eigen::Vector3d(p.x, p.y, p.z) + shift;
        y.push_back(Vec3D(q(0), q(1), q(2)));
    }
    return y;
}

// Kabsch: the smallest RMSD over rotations, from the SVD of the correlation matrix.
double KabschRMSD(const std::vector<Vec3D>& a, const std::vector<Vec3D>& b)
{
    const int n = static_cast<int>(a.size());
    Eigen::MatrixXd pa(3, n), pb(3, n);
    for (int i = 0; i < n; ++i) {
        pa.col(i) << a[i].x, a[i].y, a[i].z;
        pb.col(i) << b[i].x, b[i].y, b[i].z;
    }
    pa.colwise() -= pa.rowwise().mean();
    pb.colwise() -= pb.rowwise().mean();
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(pb * pa.transpose(), Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
    const Eigen::Matrix3d r = svd.matrixV() * d * svd.matrixU().transpose();
    return std::sqrt((r * pb - pa).squaredNorm() / n);
}

// The best-fit RMSD of structure a from structure b as the bias measures it.
double BiasRMSD(const std::vector<Vec3D>& a, const std::vector<Vec3D>& b)
{
    const int n = static_cast<int>(a.size());
    MetadynRMSD bias;
    bias.Initialize(n, 10);
    Eigen::MatrixXd ca(3, n), cb(3, n), g(3, n);
    Eigen::VectorXd sa(n), sb(n);
    bias.CalcBarycentricCoordinates(a.data(), ca, sa);
    bias.CalcBarycentricCoordinates(b.data(), cb, sb);
    return bias.CalcBestFitRMSD(ca, sa, cb, sb, g);
}

double Energy(MetadynRMSD& bias, const std::vector<Vec3D>& x)
{
    std::vector<Vec3D> g(x.size());
    return bias.CalcBias(x.data(), g.data());
}

class MetadynRMSDTest : public ::testing::Test {
protected:
    void SetUp() override { ostrel::ComputationalResource::Initialize(2); }
};

}  // namespace

TEST_F(MetadynRMSDTest, RMSDMatchesAnIndependentBestFit)
{
    const std::vector<Vec3D> b = RandomStructure(12, 1, 3.0);
    for (unsigned seed : {2u, 3u, 4u}) {
        // A distorted copy of b, turned and moved, and an unrelated structure.
        std::vector<Vec3D> a = Moved(b, 0.3 * seed, Eigen::Vector3d(seed, -1.0, 2.0));
        const std::vector<Vec3D> noise = RandomStructure(12, seed, 0.4);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = Vec3D(a[i].x + noise[i].x, a[i].y + noise[i].y, a[i].z);
        EXPECT_NEAR(BiasRMSD(a, b), KabschRMSD(a, b), 1e-10) << seed;
        const std::vector<Vec3D> other = RandomStructure(12, 10 + seed, 3.0);
        EXPECT_NEAR(BiasRMSD(other, b), KabschRMSD(other, b), 1e-10) << seed;
    }
}

TEST_F(MetadynRMSDTest, CoincidingStructuresGiveZeroAndNoNaN)
{
    const std::vector<Vec3D> b = RandomStructure(7, 5, 2.0);
    EXPECT_EQ(BiasRMSD(Moved(b, 1.0, Eigen::Vector3d(4, 5, 6)), b), BiasRMSD(b, b));
    EXPECT_LT(BiasRMSD(Moved(b, 1.0, Eigen::Vector3d(4, 5, 6)), b), 1e-6);
    MetadynRMSD bias;
    bias.Initialize(7, 10);
    bias.AddHill(b.data(), 100.0, 2.0);
    std::vector<Vec3D> g(7);
    EXPECT_NEAR(bias.CalcBias(Moved(b, 2.0, Eigen::Vector3d(1, 1, 1)).data(), g.data()), 100.0, 1e-9);
    for (const Vec3D& v : g) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 0.0, 1e-12);
    }
}

TEST_F(MetadynRMSDTest, GradientMatchesFiniteDifferences)
{
    const int n = 9;
    MetadynRMSD bias;
    bias.Initialize(n, 10);
    const std::vector<Vec3D> hill1 = RandomStructure(n, 21, 2.0);
    const std::vector<Vec3D> hill2 = RandomStructure(n, 22, 2.0);
    bias.AddHill(hill1.data(), 500.0, 1.5);
    bias.AddHill(hill2.data(), 300.0, 0.7);
    std::vector<Vec3D> x = Moved(hill1, 0.5, Eigen::Vector3d(1, 0, 0));
    const std::vector<Vec3D> noise = RandomStructure(n, 23, 0.5);
    for (int i = 0; i < n; ++i) x[i] = Vec3D(x[i].x + noise[i].x, x[i].y + noise[i].y, x[i].z + noise[i].z);

    std::vector<Vec3D> g(n, Vec3D(1.0, -2.0, 0.5));  // the bias adds to what is there
    const double e = bias.CalcBias(x.data(), g.data());
    EXPECT_GT(e, 1.0);
    const double h = 1e-6;
    for (int i = 0; i < n; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            std::vector<Vec3D> plus = x, minus = x;
            double* p = axis == 0 ? &plus[i].x : axis == 1 ? &plus[i].y : &plus[i].z;
            double* m = axis == 0 ? &minus[i].x : axis == 1 ? &minus[i].y : &minus[i].z;
            *p += h;
            *m -= h;
            const double numeric = (Energy(bias, plus) - Energy(bias, minus)) / (2.0 * h);
            const double analytic = (axis == 0 ? g[i].x - 1.0 : axis == 1 ? g[i].y + 2.0 : g[i].z - 0.5);
            EXPECT_NEAR(analytic, numeric, 1e-5 * std::max(1.0, std::abs(numeric))) << i << " " << axis;
        }
}

TEST_F(MetadynRMSDTest, RigidMotionChangesNothing)
{
    const int n = 8;
    const std::vector<Vec3D> hill = RandomStructure(n, 31, 2.0);
    const std::vector<Vec3D> x = RandomStructure(n, 32, 2.0);
    MetadynRMSD plain, moved;
    plain.Initialize(n, 10);
    moved.Initialize(n, 10);
    plain.AddHill(hill.data(), 200.0, 0.3);
    moved.AddHill(Moved(hill, 2.1, Eigen::Vector3d(-7, 3, 11)).data(), 200.0, 0.3);
    const double e = Energy(plain, x);
    EXPECT_NEAR(Energy(moved, x), e, 1e-9 * e);
    EXPECT_NEAR(Energy(plain, Moved(x, -0.8, Eigen::Vector3d(2, 2, 2))), e, 1e-9 * e);
    EXPECT_NEAR(BiasRMSD(x, Moved(hill, 2.1, Eigen::Vector3d(-7, 3, 11))), BiasRMSD(x, hill), 1e-10);
}

TEST_F(MetadynRMSDTest, HillLimitDropsTheOldestHalf)
{
    const std::vector<Vec3D> x = RandomStructure(3, 41, 1.0);
    MetadynRMSD bias;
    bias.Initialize(3, 10);
    for (int k = 1; k <= 11; ++k) bias.AddHill(x.data(), k, 1.0);
    EXPECT_EQ(bias.GetHeights(), (std::vector<double>{6, 7, 8, 9, 10, 11}));
    for (int k = 12; k <= 16; ++k) bias.AddHill(x.data(), k, 1.0);
    EXPECT_EQ(bias.GetHeights(), (std::vector<double>{11, 12, 13, 14, 15, 16}));

    // No limit below zero, none at 0 or 1 either.
    for (int limit : {-4, 0, 1}) {
        MetadynRMSD open;
        open.Initialize(3, limit);
        for (int k = 1; k <= 5; ++k) open.AddHill(x.data(), k, 1.0);
        EXPECT_EQ(open.GetNumHills(), 5) << limit;
    }
}

TEST_F(MetadynRMSDTest, NoHillsOrNoAtomsGiveNoBias)
{
    const std::vector<Vec3D> x = RandomStructure(4, 51, 1.0);
    std::vector<Vec3D> g(4, Vec3D(1, 2, 3));
    MetadynRMSD bias;
    bias.Initialize(4, 10);
    EXPECT_EQ(bias.CalcBias(x.data(), g.data()), 0.0);
    EXPECT_EQ(g[3].z, 3.0);
    MetadynRMSD empty;
    empty.Initialize(0, 10);
    empty.AddHill(x.data(), 1.0, 1.0);
    EXPECT_EQ(empty.GetNumHills(), 0);
    EXPECT_EQ(empty.CalcBias(x.data(), g.data()), 0.0);
}
