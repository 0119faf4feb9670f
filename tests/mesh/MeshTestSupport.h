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
// the same edge, the flip starts where the half-edge ends (so the edge's length is the
// distance of its ends), next comes back round the face, and a face's half-edges all point to
// it.
void ExpectSound(const Mesh& mesh);

}  // namespace mesh_testing

#endif
