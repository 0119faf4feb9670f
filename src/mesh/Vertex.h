#ifndef MESH_VERTEX_H
#define MESH_VERTEX_H

#include <Eigen/Core>

#include "mesh/HalfEdge.h"

// A mesh vertex: one half-edge leaving it, its position and its number in the mesh.
class Vertex {
public:
    HalfEdgeIter he;
    Eigen::Vector3d position;
    int index;

    // Whether no face uses the vertex.
    bool isIsolated() const { return he == isolated.begin(); }
};

#endif
