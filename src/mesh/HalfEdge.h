#ifndef MESH_HALFEDGE_H
#define MESH_HALFEDGE_H

#include <Eigen/Core>

class HalfEdge;
class Vertex;
class Edge;
class Face;

// Handles: pointers into a mesh's element lists, null for "none". They stay valid while the
// lists neither move nor shrink, so the builder reserves every list before making the first one.
typedef HalfEdge* HalfEdgeHandle;
typedef Vertex* VertexHandle;
typedef Edge* EdgeHandle;
typedef Face* FaceHandle;

// One side of an edge, running around a face or a boundary loop.
class HalfEdge {
public:
    HalfEdgeHandle next = nullptr;
    HalfEdgeHandle flip = nullptr;
    VertexHandle vertex = nullptr;  // the origin
    EdgeHandle edge = nullptr;
    FaceHandle face = nullptr;
    Eigen::Vector3d uv = Eigen::Vector3d::Zero();      // texture coordinate at the origin
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();  // corner normal at the origin
    bool on_boundary = false;
};

#endif
