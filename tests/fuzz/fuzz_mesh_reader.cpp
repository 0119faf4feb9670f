// The OBJ mesh reader on arbitrary text.
#include <iostream>
#include <sstream>

#include "FuzzInput.h"
#include "mesh/Mesh.h"

namespace {

template <class T>
bool Inside(const T* p, const std::vector<T>& list)
{
    return p >= list.data() && p < list.data() + list.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::AsFile(data, size);
    std::ostringstream messages;
    std::streambuf* saved = std::cerr.rdbuf(messages.rdbuf());
    Mesh mesh;
    const bool built = mesh.read(path);
    std::cerr.rdbuf(saved);
    if (!built) return 0;
    // Every link of a built mesh stays inside its own lists, flips pair up, and a flip starts
    // where its half-edge ends (faces that disagree in orientation are refused).
    for (const HalfEdge& h : mesh.half_edges) {
        if (!Inside(h.next, mesh.half_edges) || !Inside(h.flip, mesh.half_edges) || !Inside(h.vertex, mesh.vertices) ||
            !Inside(h.edge, mesh.edges) || !Inside(h.face, mesh.faces) || h.flip->flip != &h ||
            h.flip->vertex != h.next->vertex)
            __builtin_trap();
    }
    return 0;
}
