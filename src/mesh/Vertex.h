#ifndef MESH_VERTEX_H
#define MESH_VERTEX_H

#include <Eigen/Core>

#include "mesh/HalfEdge.h"

// A mesh vertex: one half-edge leaving it (null when no face uses it), its position and its
// number in the mesh.
class Vertex {
public:
    HalfEdgeHandle he = nullptr;
    Eigen::Vector3d position;
    int index = 0;

    // Whether no face uses the vertex.
    bool isIsolated() const { return he == nullptr; }
};

#endif
