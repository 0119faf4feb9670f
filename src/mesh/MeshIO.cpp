#include "mesh/MeshIO.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace {

typedef std::pair<int, int> EdgeKey;

EdgeKey edgeKey(int a, int b)
{
    return std::make_pair(std::min(a, b), std::max(a, b));
}

HalfEdgeHandle nextAround(HalfEdgeHandle h)
{
    return h->next;
}

HalfEdgeHandle nextAtVertex(HalfEdgeHandle h)
{
    return h->flip->next;
}

// The half-edges met from start by repeated steps until back at start; empty when the walk
// does not close within limit steps.
std::vector<HalfEdgeHandle> walk(HalfEdgeHandle start, HalfEdgeHandle (*step)(HalfEdgeHandle),
                                 std::size_t limit)
{
    std::vector<HalfEdgeHandle> cycle;
    HalfEdgeHandle h = start;
    while (h && cycle.size() < limit) {
        cycle.push_back(h);
        h = step(h);
        if (h == start) return cycle;
    }
    return std::vector<HalfEdgeHandle>();
}

// Up to count numbers of the line, 0 where it gives fewer.
Eigen::Vector3d readNumbers(std::istream& words, int count)
{
    Eigen::Vector3d v = Eigen::Vector3d::Zero();
    for (int k = 0; k < count; ++k) {
        double value = 0.0;
        if (!(words >> value)) break;
        v(k) = value;
    }
    return v;
}

// The 0-based record number of one part of a corner word, or -1.
int recordNumber(const std::string& part, int numRecords)
{
    std::istringstream in(part);
    int number = 0;
    if (!(in >> number) || number == 0) return -1;
    if (number > 0) return number - 1;
    const int relative = numRecords + number;
    return relative >= 0 ? relative : -1;
}

// The corners of a face record. A lone backslash stands for the next line of the file.
std::vector<Index> readCorners(std::istream& in, std::istream& words, const MeshData& data)
{
    const int np = static_cast<int>(data.positions.size());
    const int nt = static_cast<int>(data.uvs.size());
    const int nn = static_cast<int>(data.normals.size());
    std::vector<Index> corners;
    std::string word;
    while (words >> word) {
        std::string line;
        while (word == "\\" && std::getline(in, line)) {
            const char* const blank = " \t\n\v\f\r";
            const std::size_t start = line.find_first_not_of(blank);
            word = start == std::string::npos ? std::string()
                                              : line.substr(start, line.find_last_not_of(blank) + 1 - start);
        }
        // A backslash at the end of the file, or a blank continuation line, adds nothing.
        if (word == "\\" || word.empty()) continue;
        corners.push_back(parseFaceIndex(word, np, nt, nn));
    }
    return corners;
}

Eigen::Vector3d cornerValue(const std::vector<Eigen::Vector3d>& values, int number)
{
    if (number < 0 || number >= static_cast<int>(values.size())) return Eigen::Vector3d::Zero();
    return values[number];
}

// Whether the half-edge at offset i of the mesh's list has a flip.
class FlipRecord {
public:
    FlipRecord(const Mesh& mesh) : base(mesh.half_edges.data()), flags(mesh.half_edges.capacity(), 0) {}
    bool has(HalfEdgeHandle h) const { return flags[h - base] != 0; }
    void set(HalfEdgeHandle h, bool value) { flags[h - base] = value ? 1 : 0; }

private:
    const HalfEdge* base;
    std::vector<char> flags;
};

void appendHalfEdges(Mesh& mesh, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) mesh.half_edges.push_back(HalfEdge());
}

// Appends the face of one corner list; false when an edge has now more than two faces. The
// first edge along which two faces run the same way (one of them would have to be turned for
// the flips to start where their edges say) is described in disagreement.
bool buildFace(const MeshData& data, const std::vector<Index>& corners, Mesh& mesh,
               std::map<EdgeKey, int>& faceCounts, std::map<EdgeKey, HalfEdgeHandle>& lastHalfEdge,
               FlipRecord& flips, std::string& disagreement)
{
    const std::size_t n = corners.size();
    mesh.faces.push_back(Face());
    const FaceHandle face = &mesh.faces.back();
    const std::size_t first = mesh.half_edges.size();
    appendHalfEdges(mesh, n);
    for (std::size_t k = 0; k < n; ++k) {
        const int a = corners[k].position, b = corners[(k + 1) % n].position;
        const HalfEdgeHandle h = &mesh.half_edges[first + k];
        h->next = &mesh.half_edges[first + (k + 1) % n];
        h->vertex = &mesh.vertices[a];
        h->uv = cornerValue(data.uvs, corners[k].uv);
        h->normal = cornerValue(data.normals, corners[k].normal);
        h->on_boundary = false;
        flips.set(h, false);
        h->vertex->he = h;
        h->face = face;
        face->he = h;
        const EdgeKey key = edgeKey(a, b);
        const auto found = lastHalfEdge.find(key);
        if (found != lastHalfEdge.end()) {
            const HalfEdgeHandle g = found->second;
            if (a != b && g->vertex == h->vertex && disagreement.empty())
                disagreement = "Error: faces " + std::to_string(g->face - mesh.faces.data()) + " and " +
                               std::to_string(face - mesh.faces.data()) + " run the same way along edge " +
                               std::to_string(key.first) + ", " + std::to_string(key.second);
            h->flip = g;
            g->flip = h;
            h->edge = g->edge;
            flips.set(h, true);
            flips.set(g, true);
        } else {
            mesh.edges.push_back(Edge());
            h->edge = &mesh.edges.back();
            h->edge->he = h;
            faceCounts[key] = 0;
        }
        lastHalfEdge[key] = h;
        if (++faceCounts[key] > 2) {
            std::cerr << "Error: edge " << key.first << ", " << key.second << " is non manifold"
                      << std::endl;
            return false;
        }
    }
    return true;
}

// Closes the boundary loop that starts at h0, a face half-edge without flip; false when the
// walk along the boundary does not come back to h0.
bool buildBoundaryLoop(HalfEdgeHandle h0, std::size_t limit, Mesh& mesh, FlipRecord& flips)
{
    mesh.faces.push_back(Face());
    const FaceHandle boundary = &mesh.faces.back();
    std::vector<HalfEdgeHandle> loop;
    HalfEdgeHandle h = h0;
    do {
        // Reserved room for every boundary half-edge of closing loops: a walk that needs more
        // goes on for ever.
        bool closes = loop.size() < limit && mesh.half_edges.size() < mesh.half_edges.capacity();
        // Turn about the end of h to the next half-edge without flip.
        HalfEdgeHandle m = h->next;
        std::size_t turns = 0;
        while (closes && flips.has(m)) {
            m = m->flip->next;
            closes = ++turns <= mesh.half_edges.size();
        }
        if (!closes) {
            std::cerr << "Error: boundary loop at vertex " << (h0->vertex - mesh.vertices.data())
                      << " does not close" << std::endl;
            return false;
        }
        mesh.half_edges.push_back(HalfEdge());
        const HalfEdgeHandle c = &mesh.half_edges.back();
        c->on_boundary = true;
        h->flip = c;
        c->flip = h;
        c->vertex = m->vertex;
        c->edge = h->edge;
        c->face = boundary;
        c->uv = m->uv;
        boundary->he = c;
        loop.push_back(c);
        h = m;
    } while (h != h0);
    const std::size_t k = loop.size();
    for (std::size_t j = 0; j < k; ++j) {
        loop[j]->next = loop[(j + k - 1) % k];
        flips.set(loop[j], true);
        flips.set(loop[j]->flip, true);
    }
    mesh.boundaries.push_back(loop[0]);
    return true;
}

}  // namespace

bool MeshIO::read(std::istream& in, Mesh& mesh)
{
    MeshData data;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "v")
            data.positions.push_back(readNumbers(words, 3));
        else if (key == "vt")
            data.uvs.push_back(readNumbers(words, 2));
        else if (key == "vn")
            data.normals.push_back(readNumbers(words, 3));
        else if (key == "f")
            data.indices.push_back(readCorners(in, words, data));
    }
    return buildMesh(data, mesh);
}

void MeshIO::preallocateMeshElements(const MeshData& data, Mesh& mesh)
{
    std::set<EdgeKey> keys;
    std::size_t corners = 0;
    for (const std::vector<Index>& list : data.indices) {
        const std::size_t n = list.size();
        corners += n;
        for (std::size_t k = 0; k < n; ++k) keys.insert(edgeKey(list[k].position, list[(k + 1) % n].position));
    }
    const std::size_t edges = keys.size();
    mesh.half_edges.clear();
    mesh.vertices.clear();
    mesh.edges.clear();
    mesh.faces.clear();
    mesh.boundaries.clear();
    // Every corner makes one face half-edge; every edge with a single face adds one boundary
    // half-edge and at most one boundary face.
    mesh.half_edges.reserve(corners + edges);
    mesh.vertices.reserve(data.positions.size());
    mesh.edges.reserve(edges);
    mesh.faces.reserve(data.indices.size() + edges);
}

bool MeshIO::buildMesh(const MeshData& data, Mesh& mesh)
{
    preallocateMeshElements(data, mesh);
    for (const Eigen::Vector3d& p : data.positions) {
        Vertex v;
        v.he = nullptr;
        v.position = p;
        v.index = 0;
        mesh.vertices.push_back(v);
    }
    mesh.uvs.insert(mesh.uvs.end(), data.uvs.begin(), data.uvs.end());
    mesh.normals.insert(mesh.normals.end(), data.normals.begin(), data.normals.end());

    const int numPositions = static_cast<int>(data.positions.size());
    std::map<EdgeKey, int> faceCounts;
    std::map<EdgeKey, HalfEdgeHandle> lastHalfEdge;
    FlipRecord flips(mesh);
    std::string disagreement;
    bool complete = true;
    int built = 0;
    for (const std::vector<Index>& corners : data.indices) {
        if (corners.size() < 3) {
            std::cerr << "Error: face " << built << " is degenerate" << std::endl;
            complete = false;
            continue;
        }
        const bool positioned = std::all_of(corners.begin(), corners.end(), [&](const Index& c) {
            return c.position >= 0 && c.position < numPositions;
        });
        if (!positioned) {
            std::cerr << "Error: face " << built << " has a corner without a valid position" << std::endl;
            complete = false;
            continue;
        }
        if (!buildFace(data, corners, mesh, faceCounts, lastHalfEdge, flips, disagreement)) return false;
        ++built;
    }
    if (!complete) return false;
    if (!disagreement.empty()) {
        std::cerr << disagreement << std::endl;
        return false;
    }

    const std::size_t faceHalfEdges = mesh.half_edges.size();
    for (std::size_t i = 0; i < mesh.half_edges.size(); ++i) {
        const HalfEdgeHandle h0 = &mesh.half_edges[i];
        if (!flips.has(h0) && !buildBoundaryLoop(h0, faceHalfEdges, mesh, flips)) return false;
    }
    indexVertices(mesh);
    checkIsolatedVertices(mesh);
    return checkNonManifoldVertices(mesh);
}

void MeshIO::indexVertices(Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) mesh.vertices[i].index = static_cast<int>(i);
}

void MeshIO::checkIsolatedVertices(const Mesh& mesh)
{
    for (const Vertex& v : mesh.vertices)
        if (v.isIsolated())
            std::cerr << "Warning: vertex " << v.index << " is isolated (not contained in any face)."
                      << std::endl;
}

bool MeshIO::checkNonManifoldVertices(const Mesh& mesh)
{
    const std::size_t limit = mesh.half_edges.size();
    // Half-edges leaving each position, counted over all faces (distinct vertices at positions
    // that print alike share one count).
    std::map<std::string, std::size_t> counts;
    for (const Face& f : mesh.faces)
        for (HalfEdgeHandle h : walk(f.he, nextAround, limit)) ++counts[stringRep(h->vertex->position)];
    for (const Vertex& v : mesh.vertices) {
        if (v.isIsolated()) continue;
        const std::size_t steps = walk(v.he, nextAtVertex, limit).size();
        if (steps == 0) {
            std::cerr << "Error: the walk around vertex " << v.index << " does not close" << std::endl;
            return false;
        }
        if (counts[stringRep(v.position)] != steps)
            std::cerr << "Warning: vertex " << v.index << " is nonmanifold." << std::endl;
    }
    return true;
}

void MeshIO::write(std::ostream& out, Mesh& mesh)
{
    const double c = 0.5253219888177297, s = 0.8509035245341184;
    for (Vertex& v : mesh.vertices) {
        const Eigen::Vector3d p = v.position;
        v.position = Eigen::Vector3d(p.x() * c - p.y() * s, p.x() * s + p.y() * c, p.z());
    }
    for (const Vertex& v : mesh.vertices)
        out << "v " << v.position.x() << " " << v.position.y() << " " << v.position.z() << std::endl;
    std::map<std::string, int> uvNumbers, normalNumbers;
    for (std::size_t i = 0; i < mesh.uvs.size(); ++i) {
        out << "vt " << mesh.uvs[i].x() << " " << mesh.uvs[i].y() << std::endl;
        uvNumbers[stringRep(mesh.uvs[i])] = static_cast<int>(i) + 1;
    }
    for (std::size_t i = 0; i < mesh.normals.size(); ++i) {
        const Eigen::Vector3d& n = mesh.normals[i];
        out << "vn " << n.x() << " " << n.y() << " " << n.z() << std::endl;
        normalNumbers[stringRep(n)] = static_cast<int>(i) + 1;
    }
    const auto number = [](const std::map<std::string, int>& numbers, const Eigen::Vector3d& v) {
        const auto found = numbers.find(stringRep(v));
        return found == numbers.end() ? 0 : found->second;
    };
    for (const Face& f : mesh.faces) {
        if (f.isBoundary()) continue;
        out << "f ";
        // Corners by vertex number, so that vertices at one printed position stay apart.
        for (HalfEdgeHandle h : walk(f.he, nextAround, mesh.half_edges.size()))
            out << h->vertex->index + 1 << "/" << number(uvNumbers, h->uv) << "/"
                << number(normalNumbers, h->normal) << " ";
        out << std::endl;
    }
}

Index parseFaceIndex(const std::string& word, int numPositions, int numUVs, int numNormals)
{
    const int counts[3] = {numPositions, numUVs, numNormals};
    int slots[3] = {-1, -1, -1};
    int filled = 0;
    std::istringstream parts(word);
    std::string part;
    // Parts beyond the third are ignored.
    while (filled < 3 && std::getline(parts, part, '/')) {
        if (part == "\\") continue;
        slots[filled] = recordNumber(part, counts[filled]);
        ++filled;
    }
    return Index{slots[0], slots[1], slots[2]};
}

std::string stringRep(const Eigen::Vector3d& v)
{
    const int size = std::snprintf(nullptr, 0, "%f %f %f", v.x(), v.y(), v.z());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%f %f %f", v.x(), v.y(), v.z());
    text.resize(static_cast<std::size_t>(size));
    return text;
}
