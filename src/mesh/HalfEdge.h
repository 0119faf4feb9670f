#ifndef MESH_HALFEDGE_H
#define MESH_HALFEDGE_H

#include <vector>

#include <Eigen/Core>

class HalfEdge;
class Vertex;
class Edge;
class Face;

// Handles: positions inside a mesh's element lists.
typedef std::vector<HalfEdge>::iterator HalfEdgeIter;
typedef std::vector<Vertex>::iterator VertexIter;
typedef std::vector<Edge>::iterator EdgeIter;
typedef std::vector<Face>::iterator FaceIter;

// One side of an edge, running around a face or a boundary loop.
class HalfEdge {
public:
    HalfEdgeIter next;
    HalfEdgeIter flip;
    VertexIter vertex;
    EdgeIter edge;
    FaceIter face;
    Eigen::Vector3d uv;
    Eigen::Vector3d normal;
    bool on_boundary;
};

// The list no half-edge is ever added to; its begin is the no-half-edge handle.
extern std::vector<HalfEdge> isolated;

#endif
