#include "md/MetadynRMSD.h"

#include <cmath>
#include <omp.h>

#include "sys/ComputationalResource.h"

namespace ostrel {

namespace {

// The OpenMP thread count recorded for this process's node (1 before it is recorded).
int NodeThreadCount()
{
    const std::vector<ComputationalResource::Node>& nodes = ComputationalResource::GetNodes();
    const std::size_t rank = static_cast<std::size_t>(ComputationalResource::GetMPIRank());
    if (rank >= nodes.size() || nodes[rank].omp_threads < 1) return 1;
    return nodes[rank].omp_threads;
}

// Rotation matrix of the unit quaternion q = (q0, q1, q2, q3).
Eigen::Matrix3d RotationOf(const Eigen::Vector4d& q)
{
    const double q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
    Eigen::Matrix3d r;
    r << q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2.0 * (q1 * q2 - q0 * q3), 2.0 * (q1 * q3 + q0 * q2),
        2.0 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2.0 * (q2 * q3 - q0 * q1),
        2.0 * (q1 * q3 - q0 * q2), 2.0 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    return r;
}

}  // namespace

void MetadynRMSD::Initialize(int n, int max_hills_)
{
    num_atoms = n;
    max_hills = max_hills_;
    const int columns = n > 0 ? n : 0;
    centred = Eigen::MatrixXd::Zero(3, columns);
    sq_distances = Eigen::VectorXd::Zero(columns);
    hill_coords.clear();
    hill_sq_distances.clear();
    widths.clear();
    heights.clear();
    thread_gradients.assign(static_cast<std::size_t>(NodeThreadCount()),
                            std::vector<Vec3D>(static_cast<std::size_t>(columns)));
}

void MetadynRMSD::CalcBarycentricCoordinates(const Vec3D* x, Eigen::MatrixXd& c,
                                             Eigen::VectorXd& d) const
{
    if (num_atoms <= 0) return;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (int i = 0; i < num_atoms; ++i) centre += Eigen::Vector3d(x[i].x, x[i].y, x[i].z);
    centre *= 1.0 / num_atoms;
    for (int i = 0; i < num_atoms; ++i) {
        c.col(i) = Eigen::Vector3d(x[i].x, x[i].y, x[i].z) - centre;
        d(i) = c.col(i).squaredNorm();
    }
}

double MetadynRMSD::Superpose(const Eigen::MatrixXd& a, const Eigen::VectorXd& a_sq,
                              const Eigen::MatrixXd& b, const Eigen::VectorXd& b_sq,
                              Eigen::MatrixXd& diff) const
{
    const Eigen::Matrix3d s = a * b.transpose();  // s(p, q) = sum_i a(p, i) b(q, i)
    const double xx = s(0, 0), xy = s(0, 1), xz = s(0, 2);
    const double yx = s(1, 0), yy = s(1, 1), yz = s(1, 2);
    const double zx = s(2, 0), zy = s(2, 1), zz = s(2, 2);
    Eigen::Matrix4d k;
    k << xx + yy + zz, yz - zy, zx - xz, xy - yx,
        yz - zy, xx - yy - zz, xy + yx, zx + xz,
        zx - xz, xy + yx, -xx + yy - zz, yz + zy,
        xy - yx, zx + xz, yz + zy, -xx - yy + zz;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(k);
    const double lambda = solver.eigenvalues()(3);
    const Eigen::Vector4d q = solver.eigenvectors().col(3);
    // Rounding can leave the radicand slightly below zero for coinciding structures.
    const double radicand = (a_sq.sum() + b_sq.sum() - 2.0 * lambda) / num_atoms;
    diff = a - RotationOf(q).transpose() * b;
    return radicand > 0.0 ? std::sqrt(radicand) : 0.0;
}

double MetadynRMSD::CalcBestFitRMSD(const Eigen::MatrixXd& a, const Eigen::VectorXd& a_sq,
                                    const Eigen::MatrixXd& b, const Eigen::VectorXd& b_sq,
                                    Eigen::MatrixXd& grad) const
{
    const double rmsd = Superpose(a, a_sq, b, b_sq, grad);
    if (rmsd > 0.0)
        grad *= 1.0 / (num_atoms * rmsd);
    else
        grad.setZero();
    return rmsd;
}

double MetadynRMSD::CalcBias(const Vec3D* x, Vec3D* grad)
{
    if (num_atoms <= 0) return 0.0;
    CalcBarycentricCoordinates(x, centred, sq_distances);
    for (std::vector<Vec3D>& buffer : thread_gradients)
        for (Vec3D& g : buffer) g = Vec3D();
    const int num_hills = GetNumHills();
    // Each thread takes its fixed share of the hills; energies are added in thread order.
    std::vector<double> energies(thread_gradients.size(), 0.0);
#pragma omp parallel num_threads(static_cast<int>(thread_gradients.size()))
    {
        const int t = ComputationalResource::GetOpenMPRank();
        std::vector<Vec3D>& buffer = thread_gradients[t];
        double& energy = energies[t];
        Eigen::MatrixXd diff(3, num_atoms);
        const ComputationalResource::Share share = ComputationalResource::StaticShare(num_hills);
        for (int k = share.first; k < share.last; ++k) {
            const double rmsd = Superpose(centred, sq_distances, hill_coords[k], hill_sq_distances[k], diff);
            const double e = heights[k] * std::exp(-widths[k] * rmsd * rmsd);
            energy += e;
            // -2 w RMSD e dRMSD/dx, with dRMSD/dx = (a - R^T b) / (n RMSD).
            const double factor = -2.0 * widths[k] * e / num_atoms;
            for (int i = 0; i < num_atoms; ++i) {
                buffer[i].x += factor * diff(0, i);
                buffer[i].y += factor * diff(1, i);
                buffer[i].z += factor * diff(2, i);
            }
        }
    }
    for (const std::vector<Vec3D>& buffer : thread_gradients)
        for (int i = 0; i < num_atoms; ++i) {
            grad[i].x += buffer[i].x;
            grad[i].y += buffer[i].y;
            grad[i].z += buffer[i].z;
        }
    double energy = 0.0;
    for (double e : energies) energy += e;
    return energy;
}

void MetadynRMSD::AddHill(const Vec3D* x, double height, double width)
{
    if (num_atoms <= 0) return;
    CalcBarycentricCoordinates(x, centred, sq_distances);
    hill_coords.push_back(centred);
    hill_sq_distances.push_back(sq_distances);
    heights.push_back(height);
    widths.push_back(width);
    if (max_hills < 0 || GetNumHills() <= max_hills) return;
    const std::ptrdiff_t drop = max_hills / 2;
    hill_coords.erase(hill_coords.begin(), hill_coords.begin() + drop);
    hill_sq_distances.erase(hill_sq_distances.begin(), hill_sq_distances.begin() + drop);
    heights.erase(heights.begin(), heights.begin() + drop);
    widths.erase(widths.begin(), widths.begin() + drop);
}

}  // namespace ostrel
