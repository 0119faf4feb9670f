#include "mesh/BoundingBox.h"

#include <limits>

#include <Eigen/Eigenvalues>

BoundingBox::BoundingBox()
    : min(Eigen::Vector3d::Zero()), max(Eigen::Vector3d::Zero()), extent(Eigen::Vector3d::Zero())
{
}

BoundingBox::BoundingBox(const Eigen::Vector3d& min_, const Eigen::Vector3d& max_)
    : min(min_), max(max_), extent(max_ - min_)
{
}

BoundingBox::BoundingBox(const Eigen::Vector3d& p) : min(p), max(p), extent(Eigen::Vector3d::Zero())
{
}

void BoundingBox::expandToInclude(const Eigen::Vector3d& p)
{
    for (int k = 0; k < 3; ++k) {
        if (p(k) < min(k)) min(k) = p(k);
        if (p(k) > max(k)) max(k) = p(k);
    }
    extent = max - min;
}

void BoundingBox::expandToInclude(const BoundingBox& box)
{
    for (int k = 0; k < 3; ++k) {
        if (box.min(k) < min(k)) min(k) = box.min(k);
        if (box.max(k) > max(k)) max(k) = box.max(k);
    }
    extent = max - min;
}

int BoundingBox::maxDimension() const
{
    if (kind == "Oriented") return -1;
    if (extent.x() < extent.z() && extent.y() < extent.z()) return 2;
    if (extent.x() < extent.y()) return 1;
    return 0;
}

bool BoundingBox::contains(const BoundingBox& box, double& distance) const
{
    for (int k = 0; k < 3; ++k) {
        bool overlap = (min(k) <= box.min(k) && box.min(k) <= max(k)) ||
                       (box.min(k) <= min(k) && min(k) <= box.max(k));
        if (!overlap) return false;
    }
    distance = (((min + max) - (box.min + box.max)) * 0.5).norm();
    return true;
}

void BoundingBox::computeAxisAlignedBox(const std::vector<Vertex>& vertices)
{
    kind = "Axis Aligned";
    min = Eigen::Vector3d::Zero();
    max = Eigen::Vector3d::Zero();
    for (const Vertex& v : vertices) expandToInclude(v.position);
}

void BoundingBox::computeOrientedBox(const std::vector<Vertex>& vertices)
{
    kind = "Oriented";
    axis_points.clear();
    if (vertices.empty()) return;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Vertex& v : vertices) mean += v.position;
    mean /= static_cast<double>(vertices.size());
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const Vertex& v : vertices) {
        Eigen::Vector3d d = v.position - mean;
        covariance += d * d.transpose();
    }
    covariance /= static_cast<double>(vertices.size());
    // The principal axes: the eigenvector columns of the symmetric covariance.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    const Eigen::Matrix3d axes = solver.eigenvectors();
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
    Eigen::Vector3d hi = -lo;
    for (const Vertex& v : vertices) {
        Eigen::Vector3d s = axes.transpose() * v.position;
        lo = lo.cwiseMin(s);
        hi = hi.cwiseMax(s);
    }
    for (int k = 0; k < 3; ++k) {
        axis_points.push_back(lo(k) * axes.col(k));
        axis_points.push_back(hi(k) * axes.col(k));
    }
}
