#ifndef MESH_EDGE_H
#define MESH_EDGE_H

#include "mesh/HalfEdge.h"

// An edge, held by one of its two half-edges.
class Edge {
public:
    HalfEdgeHandle he = nullptr;

    // Distance between the two end vertices.
    double length() const;
};

#endif
