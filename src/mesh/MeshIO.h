#ifndef MESH_MESHIO_H
#define MESH_MESHIO_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "mesh/Mesh.h"

// One face corner: 0-based numbers of its position, texture coordinate and normal; -1 where
// the corner gives none (or gives a number that designates no record).
struct Index {
    int position;
    int uv;
    int normal;
};

// The records of one OBJ file as read.
struct MeshData {
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Vector3d> uvs;  // (u, v, 0)
    std::vector<Eigen::Vector3d> normals;
    std::vector<std::vector<Index> > indices;  // the corners of each face record
};

// Reads and writes half-edge meshes as text in a subset of the Wavefront OBJ format. Messages
// go to the standard error stream.
class MeshIO {
public:
    // Collects the v, vt, vn and f records of the stream and builds the mesh from them.
    static bool read(std::istream& in, Mesh& mesh);
    // Rebuilds the mesh's elements from the records (texture coordinates and normals are
    // added to those the mesh holds); false after a degenerate face, a corner without a valid
    // position, an edge of more than two faces, two faces that run the same way along an edge
    // (their orientations disagree) or a boundary that does not close.
    static bool buildMesh(const MeshData& data, Mesh& mesh);
    // Empties the element lists and reserves room for every element the build can make.
    static void preallocateMeshElements(const MeshData& data, Mesh& mesh);
    static void indexVertices(Mesh& mesh);
    static void checkIsolatedVertices(const Mesh& mesh);
    // Warns about vertices whose face count differs from the walk around them; false when a
    // walk does not come back to its start.
    static bool checkNonManifoldVertices(const Mesh& mesh);
    // Turns the mesh about the z axis and writes its vertices, texture coordinates, normals
    // and polygon faces.
    static void write(std::ostream& out, Mesh& mesh);
};

// One corner word "p", "p/t", "p//n" or "p/t/n". Negative numbers count back from the last of
// the numPositions, numUVs and numNormals records read so far.
Index parseFaceIndex(const std::string& word, int numPositions, int numUVs, int numNormals);
// "%f %f %f" of the three components.
std::string stringRep(const Eigen::Vector3d& v);

#endif
