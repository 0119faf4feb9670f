#include "mesh/Mesh.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "mesh/MeshIO.h"
#include "sys/tinyfuns.h"

bool Mesh::read(const std::string& path)
{
    std::string text;
    if (!ostrel::ReadTextFile(path, text)) {
        std::cerr << "Error: Could not open file for reading" << std::endl;
        return false;
    }
    std::istringstream in(text);
    if (!MeshIO::read(in, *this)) return false;
    normalize();
    return true;
}

int Mesh::write(const std::string& path)
{
    auto fill = [this](std::FILE* out) {
        std::ostringstream text;
        MeshIO::write(text, *this);
        std::fputs(text.str().c_str(), out);
    };
    if (!ostrel::WriteTextFile(path, "w", fill))
        std::cerr << "Error: Could not open file for writing" << std::endl;
    return 0;
}

void Mesh::normalize()
{
    if (vertices.empty()) return;
    bool coincide = true;
    for (const Vertex& v : vertices) coincide = coincide && v.position == vertices[0].position;
    // All at one point: there is no size to scale by.
    if (coincide) return;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const Vertex& v : vertices) centroid += v.position;
    centroid /= static_cast<double>(vertices.size());
    double radius = 0.0;
    for (Vertex& v : vertices) {
        v.position -= centroid;
        radius = std::max(radius, v.position.norm());
    }
    const double scale = 1.0 / radius;
    for (Vertex& v : vertices) v.position *= scale;
}
