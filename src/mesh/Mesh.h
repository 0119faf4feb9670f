#ifndef MESH_MESH_H
#define MESH_MESH_H

#include <string>
#include <vector>

#include <Eigen/Core>

#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/HalfEdge.h"
#include "mesh/Vertex.h"

// A polygon mesh in half-edge form, filled from and written to OBJ files by MeshIO.
class Mesh {
public:
    Mesh() {}
    // Copies every list element by element; the handles inside the copied elements still
    // designate the elements of the source mesh.
    Mesh(const Mesh& mesh) = default;
    Mesh& operator=(const Mesh& mesh) = default;

    // Reads and builds the mesh from an OBJ file, then normalises it; false when the file
    // cannot be read or the mesh cannot be built.
    bool read(const std::string& path);
    // Writes the mesh as an OBJ file after turning it about the z axis (see MeshIO::write);
    // an error on standard error when the file cannot be opened or written; 0 in every case.
    int write(const std::string& path);
    // Moves the centroid to the origin and scales the farthest vertex to distance 1; a mesh
    // whose vertices all coincide is left as it is.
    void normalize();

    // The half-edges of all faces, then those of the boundary loops.
    std::vector<HalfEdge> half_edges;
    std::vector<Vertex> vertices;
    std::vector<Eigen::Vector3d> uvs;
    std::vector<Eigen::Vector3d> normals;
    std::vector<Edge> edges;
    // The polygon faces in file order, then one boundary face per boundary loop.
    std::vector<Face> faces;
    // One half-edge of each boundary loop.
    std::vector<HalfEdgeHandle> boundaries;
};

#endif
