#ifndef VELLOQUIN_TESTS_MESH_MESHTESTSUPPORT_H
#define VELLOQUIN_TESTS_MESH_MESHTESTSUPPORT_H

#include <string>
#include <vector>

#include "mesh/Mesh.h"

namespace mesh_testing {

// What building a mesh from OBJ text gave: the result and the standard error text.
struct Built {
    bool ok;
    std::string messages;
};
Built BuildFromText(const std::string& text, Mesh& mesh);

// The vertex numbers around a face, starting at the smallest one.
std::vector<int> Corners(const Face& face);

// Every half-edge has all its links inside the mesh's own lists, flip of flip is itself with
// the same edge, next comes back round the face, and a face's half-edges all point to it.
// With oriented, a half-edge's flip also runs the other way.
void ExpectSound(const Mesh& mesh, bool oriented);

}  // namespace mesh_testing

#endif
