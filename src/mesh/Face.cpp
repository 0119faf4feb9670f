#include "mesh/Face.h"

#include <Eigen/Geometry>

#include "mesh/Vertex.h"

bool Face::isBoundary() const
{
    return he->on_boundary;
}

Eigen::Vector3d Face::normal() const
{
    const Eigen::Vector3d& p0 = he->vertex->position;
    const Eigen::Vector3d& p1 = he->next->vertex->position;
    const Eigen::Vector3d& p2 = he->next->next->vertex->position;
    return (p0 - p1).cross(p2 - p1);
}

double Face::area() const
{
    if (isBoundary()) return 0.0;
    return 0.5 * normal().norm();
}
