#include <gtest/gtest.h>

#include "mesh/Mesh.h"
#include "mesh/MeshTestSupport.h"

using mesh_testing::BuildFromText;

namespace {

Mesh Points(const std::vector<Eigen::Vector3d>& positions)
{
    Mesh mesh;
    for (const Eigen::Vector3d& p : positions) {
        Vertex v;
        v.position = p;
        mesh.vertices.push_back(v);
    }
    return mesh;
}

std::vector<Eigen::Vector3d> Positions(const Mesh& mesh)
{
    std::vector<Eigen::Vector3d> positions;
    for (const Vertex& v : mesh.vertices) positions.push_back(v.position);
    return positions;
}

}  // namespace

TEST(Mesh, FaceNormalAreaAndEdgeLength)
{
    Mesh mesh;
    ASSERT_TRUE(BuildFromText("v 0 1 0\nv 0 0 0\nv 1 0 0\nv 3 4 0\nf 1 2 3\nf 2 4 3\n", mesh).ok);
    Face face = mesh.faces[0];
    face.he = face.he->next;  // the cycle now starts at (0, 1, 0)
    EXPECT_EQ(face.normal(), Eigen::Vector3d(0, 0, -1));
    EXPECT_DOUBLE_EQ(face.area(), 0.5);
    for (const Face& f : mesh.faces) {
        if (f.isBoundary()) {
            EXPECT_EQ(f.area(), 0.0);
        }
    }
    bool found = false;
    for (const Edge& e : mesh.edges) {
        const int a = e.he->vertex->index, b = e.he->flip->vertex->index;
        if (std::min(a, b) == 1 && std::max(a, b) == 3) {
            EXPECT_DOUBLE_EQ(e.length(), 5.0);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(Points({{1, 2, 3}}).vertices[0].isIsolated());
    for (const Vertex& v : mesh.vertices) EXPECT_FALSE(v.isIsolated());
}

TEST(Mesh, NormaliseCentresAndScalesIntoTheUnitSphere)
{
    const std::pair<std::vector<Eigen::Vector3d>, std::vector<Eigen::Vector3d> > cases[] = {
        {{{0, 0, 0}, {2, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}}},
        {{{1, 1, 1}, {1, 1, 5}}, {{0, 0, -1}, {0, 0, 1}}},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 4}, {0, 3, 0}}, {{-0.2, -0.6, -1}, {-0.2, -0.6, -1}, {-0.2, -0.6, 3}, {-0.2, 2.4, -1}}},
        {{}, {}},
        // All at one point: nothing to scale by, left as they are.
        {{{0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}}, {{0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}}},
    };
    for (std::size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        SCOPED_TRACE(k);
        Mesh mesh = Points(cases[k].first);
        mesh.uvs.push_back(Eigen::Vector3d(5, 5, 0));
        mesh.normalize();
        std::vector<Eigen::Vector3d> expected = cases[k].second;
        if (k == 2) {
            // Centroid (0, 0.75, 1), farthest vertex (0, 0, 4) at distance 3.09...
            const Eigen::Vector3d c(0, 0.75, 1);
            double r = 0.0;
            for (const Eigen::Vector3d& p : cases[k].first) r = std::max(r, (p - c).norm());
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = (cases[k].first[i] - c) / r;
        }
        const std::vector<Eigen::Vector3d> got = Positions(mesh);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE((got[i] - expected[i]).norm() < 1e-15) << i;
        EXPECT_EQ(mesh.uvs[0], Eigen::Vector3d(5, 5, 0));
    }
}

TEST(Mesh, CopyKeepsHandlesIntoTheSource)
{
    Mesh mesh;
    ASSERT_TRUE(BuildFromText("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 1 1\nf 1/1 2 3\n", mesh).ok);
    const Mesh copy(mesh);
    EXPECT_EQ(copy.half_edges.size(), mesh.half_edges.size());
    EXPECT_EQ(copy.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(copy.edges.size(), mesh.edges.size());
    EXPECT_EQ(copy.faces.size(), mesh.faces.size());
    EXPECT_EQ(copy.boundaries, mesh.boundaries);
    EXPECT_EQ(copy.uvs, mesh.uvs);
    for (std::size_t i = 0; i < mesh.half_edges.size(); ++i) {
        EXPECT_EQ(copy.half_edges[i].next, mesh.half_edges[i].next);
        EXPECT_EQ(copy.half_edges[i].uv, mesh.half_edges[i].uv);
    }
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        EXPECT_EQ(copy.vertices[i].position, mesh.vertices[i].position);
    Mesh self(mesh);
    const Mesh& alias = self;
    self = alias;
    EXPECT_EQ(self.half_edges.size(), mesh.half_edges.size());
    EXPECT_EQ(self.half_edges[0].next, mesh.half_edges[0].next);
}
