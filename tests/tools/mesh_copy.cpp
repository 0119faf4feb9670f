// Reads an OBJ mesh (normalised on reading) and writes it again, turned about the z axis.
// Usage: mesh_copy in.obj out.obj; exit code 1 when the mesh cannot be read.
#include <cstdio>

#include "mesh/Mesh.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mesh_copy in.obj out.obj\n");
        return 2;
    }
    Mesh mesh;
    if (!mesh.read(argv[1])) return 1;
    mesh.write(argv[2]);
    std::printf("%zu vertices %zu edges %zu faces %zu boundaries\n", mesh.vertices.size(), mesh.edges.size(),
                mesh.faces.size(), mesh.boundaries.size());
    return 0;
}
