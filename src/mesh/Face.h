#ifndef MESH_FACE_H
#define MESH_FACE_H

#include <Eigen/Core>

#include "mesh/HalfEdge.h"

// A polygon face or the boundary face of one boundary loop, held by one of its half-edges.
class Face {
public:
    HalfEdgeHandle he = nullptr;

    bool isBoundary() const;
    // (p0 - p1) x (p2 - p1) over the first three corners from he, not normalised: it points
    // away from a viewer who sees the corners run counter-clockwise.
    Eigen::Vector3d normal() const;
    // Area of the triangle of the first three corners (exact for triangles); 0 on a boundary.
    double area() const;
};

#endif
