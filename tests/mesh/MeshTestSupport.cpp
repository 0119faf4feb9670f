#include "mesh/MeshTestSupport.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "mesh/MeshIO.h"

namespace mesh_testing {

namespace {

template <class T>
bool Inside(const T* p, const std::vector<T>& list)
{
    return p != nullptr && p >= list.data() && p < list.data() + list.size();
}

}  // namespace

Built BuildFromText(const std::string& text, Mesh& mesh)
{
    std::ostringstream messages;
    std::streambuf* saved = std::cerr.rdbuf(messages.rdbuf());
    std::istringstream in(text);
    const bool ok = MeshIO::read(in, mesh);
    std::cerr.rdbuf(saved);
    return {ok, messages.str()};
}

std::vector<int> Corners(const Face& face)
{
    std::vector<int> corners;
    const HalfEdge* h = face.he;
    do {
        corners.push_back(h->vertex->index);
        h = h->next;
    } while (h != face.he && corners.size() < 1000);
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    return corners;
}

void ExpectSound(const Mesh& mesh)
{
    for (const HalfEdge& h : mesh.half_edges) {
        ASSERT_TRUE(Inside(h.next, mesh.half_edges) && Inside(h.flip, mesh.half_edges) &&
                    Inside(h.vertex, mesh.vertices) && Inside(h.edge, mesh.edges) && Inside(h.face, mesh.faces));
        EXPECT_EQ(h.flip->flip, &h);
        EXPECT_EQ(h.flip->edge, h.edge);
        EXPECT_EQ(h.on_boundary, h.face->isBoundary());
        EXPECT_EQ(h.flip->vertex, h.next->vertex);
        EXPECT_EQ(h.edge->length(), (h.next->vertex->position - h.vertex->position).norm());
        std::size_t steps = 0;
        const HalfEdge* g = &h;
        do {
            EXPECT_EQ(g->face, h.face);
            g = g->next;
        } while (g != &h && ++steps <= mesh.half_edges.size());
        EXPECT_LE(steps, mesh.half_edges.size());
    }
    for (const Edge& e : mesh.edges) EXPECT_TRUE(Inside(e.he, mesh.half_edges) && e.he->edge == &e);
    for (const Face& f : mesh.faces) EXPECT_TRUE(Inside(f.he, mesh.half_edges) && f.he->face == &f);
    for (const Vertex& v : mesh.vertices) {
        if (!v.isIsolated()) {
            EXPECT_TRUE(Inside(v.he, mesh.half_edges) && v.he->vertex == &v);
        }
    }
}

}  // namespace mesh_testing
