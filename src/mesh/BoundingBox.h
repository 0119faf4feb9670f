#ifndef MESH_BOUNDINGBOX_H
#define MESH_BOUNDINGBOX_H

#include <string>
#include <vector>

#include <Eigen/Core>

#include "mesh/Vertex.h"

// An axis-aligned box (min, max) or an oriented box (six points on three orthonormal axes).
class BoundingBox {
public:
    BoundingBox();
    BoundingBox(const Eigen::Vector3d& min, const Eigen::Vector3d& max);
    explicit BoundingBox(const Eigen::Vector3d& p);

    void expandToInclude(const Eigen::Vector3d& p);
    void expandToInclude(const BoundingBox& box);
    // Axis of the largest extent; -1 for an oriented box.
    int maxDimension() const;
    // Whether the boxes overlap on all three axes; distance then receives that of their centres.
    bool contains(const BoundingBox& box, double& distance) const;
    // The box of the origin and the vertex positions.
    void computeAxisAlignedBox(const std::vector<Vertex>& vertices);
    // The box along the principal axes of the vertex positions.
    void computeOrientedBox(const std::vector<Vertex>& vertices);

    Eigen::Vector3d min;
    Eigen::Vector3d max;
    Eigen::Vector3d extent;
    // min_0 r_0, max_0 r_0, min_1 r_1, max_1 r_1, min_2 r_2, max_2 r_2 for the box axes r_k.
    std::vector<Eigen::Vector3d> axis_points;
    std::string kind;
};

#endif
