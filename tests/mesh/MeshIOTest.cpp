#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "mesh/MeshIO.h"
#include "mesh/MeshTestSupport.h"
#include "support/RunProgram.h"

using mesh_testing::BuildFromText;
using mesh_testing::Corners;
using mesh_testing::ExpectSound;

namespace {

const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char* const kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

int BoundaryFaces(const Mesh& mesh)
{
    int count = 0;
    for (const Face& f : mesh.faces) count += f.isBoundary() ? 1 : 0;
    return count;
}

std::vector<std::vector<int> > AllCorners(const Mesh& mesh)
{
    std::vector<std::vector<int> > faces;
    for (const Face& f : mesh.faces)
        if (!f.isBoundary()) faces.push_back(Corners(f));
    return faces;
}

// The first fault of a list of faces (each at least three valid positions) read the plain
// way: the edge that meets a third face, else the first edge along which two face corners run
// the same way; empty when the list builds.
std::string PlainFaceListFault(const std::vector<std::vector<int> >& faces)
{
    std::map<std::pair<int, int>, std::vector<std::pair<std::size_t, int> > > runs;  // face, from
    std::string disagreement;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t k = 0; k < faces[f].size(); ++k) {
            const int a = faces[f][k], b = faces[f][(k + 1) % faces[f].size()];
            const std::pair<int, int> key = std::minmax(a, b);
            std::vector<std::pair<std::size_t, int> >& run = runs[key];
            const std::string edge = std::to_string(key.first) + ", " + std::to_string(key.second);
            if (run.size() == 2) return "Error: edge " + edge + " is non manifold\n";
            if (run.size() == 1 && a != b && run[0].second == a && disagreement.empty())
                disagreement = "Error: faces " + std::to_string(run[0].first) + " and " + std::to_string(f) +
                               " run the same way along edge " + edge + "\n";
            run.emplace_back(f, a);
        }
    }
    return disagreement;
}

std::string WithStderr(const std::function<void()>& body)
{
    std::ostringstream messages;
    std::streambuf* saved = std::cerr.rdbuf(messages.rdbuf());
    body();
    std::cerr.rdbuf(saved);
    return messages.str();
}

}  // namespace

TEST(MeshIO, ClosedOpenAndSeparateMeshesHaveTheirCounts)
{
    struct Case {
        const char* name;
        std::string text;
        int vertices, edges, faces, boundaries, half_edges;
    };
    const std::string cubeVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
    const Case cases[] = {
        {"triangle", kTriangle, 3, 3, 1, 1, 6},
        {"tetrahedron", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n", 4, 6, 4, 0, 12},
        {"cube", cubeVertices + "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n", 8, 12, 6, 0, 24},
        {"open square", kSquare, 4, 5, 2, 1, 10},
        {"two separate triangles", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 1 2 3\nf 4 5 6\n", 6, 6, 2, 2, 12},
        {"square fan of four triangles",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 0\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n", 5, 8, 4, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        const mesh_testing::Built built = BuildFromText(c.text, mesh);
        ASSERT_TRUE(built.ok);
        EXPECT_EQ(built.messages, "");
        EXPECT_EQ(static_cast<int>(mesh.vertices.size()), c.vertices);
        EXPECT_EQ(static_cast<int>(mesh.edges.size()), c.edges);
        EXPECT_EQ(static_cast<int>(mesh.faces.size()) - BoundaryFaces(mesh), c.faces);
        EXPECT_EQ(BoundaryFaces(mesh), c.boundaries);
        EXPECT_EQ(static_cast<int>(mesh.boundaries.size()), c.boundaries);
        EXPECT_EQ(static_cast<int>(mesh.half_edges.size()), c.half_edges);
        // Euler characteristic with every boundary loop capped by one face: 2 per closed part.
        const int parts = std::string(c.name) == "two separate triangles" ? 2 : 1;
        EXPECT_EQ(c.vertices - c.edges + static_cast<int>(mesh.faces.size()), 2 * parts);
        for (const Vertex& v : mesh.vertices) EXPECT_FALSE(v.isIsolated());
        ExpectSound(mesh);
    }
}

TEST(MeshIO, BoundaryLoopRunsAroundTheOpenSquare)
{
    Mesh mesh;
    ASSERT_TRUE(BuildFromText(kSquare, mesh).ok);
    ASSERT_EQ(mesh.boundaries.size(), 1u);
    EXPECT_FALSE(mesh.faces[0].isBoundary());
    EXPECT_TRUE(mesh.faces[2].isBoundary());
    std::vector<int> loop;
    const HalfEdge* h = mesh.boundaries[0];
    do {
        EXPECT_TRUE(h->on_boundary);
        loop.push_back(h->vertex->index);
        h = h->next;
    } while (h != mesh.boundaries[0] && loop.size() < 10);
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    // Against the faces' counter-clockwise order.
    EXPECT_EQ(loop, (std::vector<int>{0, 3, 2, 1}));
}

TEST(MeshIO, FaultyFacesFailTheBuildWithTheirMessage)
{
    const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::pair<std::string, std::string> cases[] = {
        {v3 + "f 1 2\nf 1 2 3\nf 3\nf\n",
         "Error: face 0 is degenerate\nError: face 1 is degenerate\nError: face 1 is degenerate\n"},
        {v3 + "v 0 0 1\nv 1 1 1\nf 1 2 3\nf 2 1 4\nf 1 2 5\nf 1 2\n", "Error: edge 0, 1 is non manifold\n"},
        {v3 + "f 1 2 4\n", "Error: face 0 has a corner without a valid position\n"},
        {v3 + "f -1 -2 -4\n", "Error: face 0 has a corner without a valid position\n"},
        {"f -1 -2 -3\n" + v3, "Error: face 0 has a corner without a valid position\n"},
        {v3 + "f 1 2 0\n", "Error: face 0 has a corner without a valid position\n"},
        {v3 + "f 1 2 /1\n", "Error: face 0 has a corner without a valid position\n"},
        // Faces that run the same way along a shared edge, refused after every face is built.
        {v3 + "v 0 -1 0\nf 1 2 3\nf 1 2 4\n", "Error: faces 0 and 1 run the same way along edge 0, 1\n"},
        {v3 + "v 0 0 1\nf 1 2 3 1 2 4\n", "Error: faces 0 and 0 run the same way along edge 0, 1\n"},
        // An edge of three faces and degenerate faces keep their own messages alone.
        {v3 + "v 0 -1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 2 5\n", "Error: edge 0, 1 is non manifold\n"},
        {v3 + "v 0 -1 0\nf 1 2 3\nf 1 2 4\nf 1 2\n", "Error: face 2 is degenerate\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Mesh mesh;
        const mesh_testing::Built built = BuildFromText(c.first, mesh);
        EXPECT_FALSE(built.ok);
        EXPECT_EQ(built.messages, c.second);
    }
}

TEST(MeshIO, WarningsLeaveTheBuildStanding)
{
    const std::pair<std::string, std::string> cases[] = {
        {std::string(kTriangle) + "v 9 9 9\n", "Warning: vertex 3 is isolated (not contained in any face).\n"},
        // Two triangles that share only vertex 0 (a bow-tie).
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n", "Warning: vertex 0 is nonmanifold.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Mesh mesh;
        const mesh_testing::Built built = BuildFromText(c.first, mesh);
        EXPECT_TRUE(built.ok);
        EXPECT_EQ(built.messages, c.second);
        ExpectSound(mesh);
    }
}

TEST(MeshIO, AWalkThatDoesNotCloseFailsInsteadOfLooping)
{
    // A hand-made vertex whose turn around it ends in a cycle that misses its first half-edge.
    Mesh mesh;
    mesh.half_edges.resize(3);
    mesh.vertices.resize(1);
    HalfEdge* h = mesh.half_edges.data();
    h[0].flip = &h[1];
    h[1].next = &h[2];
    h[2].flip = &h[1];
    mesh.vertices[0].he = &h[0];
    mesh.vertices[0].position = Eigen::Vector3d::Zero();
    bool ok = true;
    EXPECT_EQ(WithStderr([&]() { ok = MeshIO::checkNonManifoldVertices(mesh); }),
              "Error: the walk around vertex 0 does not close\n");
    EXPECT_FALSE(ok);
}

TEST(MeshIO, RandomFaceListsNeverLeaveABrokenMesh)
{
    // Faces of three to five random corners over a few positions: repeated corners, bow-ties,
    // opposite orientations and edges of three faces all occur. Each list is refused with the
    // message of the plain reading, or builds with every flip starting where its half-edge ends.
    std::mt19937 random(7);
    int built = 0, disagreeing = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        std::ostringstream text;
        const int positions = 3 + static_cast<int>(random() % 5);
        for (int i = 0; i < positions; ++i) text << "v " << i << " " << (i * i) % 7 << " 0\n";
        std::vector<std::vector<int> > faces(1 + random() % 6);
        for (std::vector<int>& face : faces) {
            text << "f";
            for (int k = 3 + static_cast<int>(random() % 3); k > 0; --k) {
                face.push_back(static_cast<int>(random() % positions));
                text << " " << face.back() + 1;
            }
            text << "\n";
        }
        Mesh mesh;
        const mesh_testing::Built result = BuildFromText(text.str(), mesh);
        const std::string fault = PlainFaceListFault(faces);
        if (!fault.empty()) {
            EXPECT_FALSE(result.ok) << text.str();
            EXPECT_EQ(result.messages, fault) << text.str();
            disagreeing += fault.find("the same way") != std::string::npos ? 1 : 0;
        } else {
            EXPECT_TRUE(result.ok) << result.messages << text.str();
            EXPECT_EQ(result.messages.find("Error"), std::string::npos) << text.str();
            ++built;
            ExpectSound(mesh);
        }
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << text.str();
            return;
        }
    }
    EXPECT_GT(built, 2000);
    EXPECT_GT(disagreeing, 300);
}

TEST(MeshIO, CornerWordsGiveTheirRecordNumbers)
{
    struct Case {
        const char* word;
        int position, uv, normal;
    };
    // Read so far: 5 positions, 6 texture coordinates, 7 normals.
    const Case cases[] = {
        {"4", 3, -1, -1},    {"4/5", 3, 4, -1},     {"4//6", 3, -1, 5},    {"4/5/6", 3, 4, 5},
        {"7", 6, -1, -1},    {"0", -1, -1, -1},     {"-1/-1/-1", 4, 5, 6}, {"-5/-6/-7", 0, 0, 0},
        {"-6/-7/-8", -1, -1, -1}, {"4/5/6/7", 3, 4, 5}, {"x/5", -1, 4, -1}, {"4x/5y/6z", 3, 4, 5},
        {"\\", -1, -1, -1},  {"4/\\/5/6", 3, 4, 5}, {"/", -1, -1, -1},     {"99999999999", -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Index index = parseFaceIndex(c.word, 5, 6, 7);
        EXPECT_EQ(index.position, c.position);
        EXPECT_EQ(index.uv, c.uv);
        EXPECT_EQ(index.normal, c.normal);
    }
}

TEST(MeshIO, LoneBackslashContinuesTheFaceOnTheNextLine)
{
    const std::string v4 = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const std::pair<std::string, std::vector<std::vector<int> > > cases[] = {
        {v4 + "f 1 2 \\\n3\n", {{0, 1, 2}}},
        {v4 + "f 1 \\ 3\n  2\t\nf 1 3 4\n", {{0, 1, 2}, {0, 2, 3}}},
        {v4 + "f 1 2 \\\n\\\n3\n", {{0, 1, 2}}},
        {v4 + "f 1 2 3 \\\n\nf 1 3 4\n", {{0, 1, 2}, {0, 2, 3}}},
        {v4 + "f 1 3 4\nf 1 2 3 \\", {{0, 2, 3}, {0, 1, 2}}},
        {v4 + "f 1 3 4\r\nf 1 2 3 \\\r\n", {{0, 2, 3}, {0, 1, 2}}},
        {v4 + "f 1 2 \\\r\n \\ \r\n3\r\n", {{0, 1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Mesh mesh;
        const mesh_testing::Built built = BuildFromText(c.first, mesh);
        EXPECT_TRUE(built.ok);
        EXPECT_EQ(AllCorners(mesh), c.second);
    }
}

TEST(MeshIO, RecordsAreReadWithTheirDefaults)
{
    const std::string text =
        "# a comment\no thing\ng group\ns 1\nusemtl stone\n\n"
        "v 1 2\nv 3 4 5 6\nv 7\nvt 0.5\nvt 0.25 0.75 0.1\nvn 0 0 1\nvn\n"
        "f 1/1/1 2/-1/2 3/3/3\n";
    Mesh mesh;
    ASSERT_TRUE(BuildFromText(text, mesh).ok);
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.vertices[0].position, Eigen::Vector3d(1, 2, 0));
    EXPECT_EQ(mesh.vertices[1].position, Eigen::Vector3d(3, 4, 5));
    EXPECT_EQ(mesh.vertices[2].position, Eigen::Vector3d(7, 0, 0));
    EXPECT_EQ(mesh.uvs, (std::vector<Eigen::Vector3d>{{0.5, 0, 0}, {0.25, 0.75, 0}}));
    EXPECT_EQ(mesh.normals, (std::vector<Eigen::Vector3d>{{0, 0, 1}, {0, 0, 0}}));
    ASSERT_EQ(mesh.faces.size(), 2u);
    // The face keeps the half-edge of its last corner.
    const HalfEdge* last = mesh.faces[0].he;
    EXPECT_EQ(last->vertex->index, 2);
    EXPECT_EQ(last->uv, Eigen::Vector3d::Zero());  // texture coordinate 3 does not exist
    EXPECT_EQ(last->normal, Eigen::Vector3d::Zero());
    EXPECT_EQ(last->next->uv, Eigen::Vector3d(0.5, 0, 0));
    EXPECT_EQ(last->next->normal, Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(last->next->next->uv, Eigen::Vector3d(0.25, 0.75, 0));
    // A second read rebuilds the elements and adds the texture coordinates and normals.
    ASSERT_TRUE(BuildFromText(text, mesh).ok);
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.uvs.size(), 4u);
    EXPECT_EQ(mesh.normals.size(), 4u);
}

TEST(MeshIO, WriterTurnsTheMeshAndNumbersCornersByVertex)
{
    Mesh mesh;
    ASSERT_TRUE(BuildFromText("v 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", mesh).ok);
    std::ostringstream out;
    MeshIO::write(out, mesh);
    EXPECT_EQ(out.str(),
              "v 0.525322 0.850904 0\nv -0.850904 0.525322 0\nv 0 0 1\nf 3/0/0 1/0/0 2/0/0 \n");
    EXPECT_EQ(mesh.vertices[0].position, Eigen::Vector3d(0.5253219888177297, 0.8509035245341184, 0));

    Mesh textured;
    ASSERT_TRUE(BuildFromText("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3//1\n", textured).ok);
    std::ostringstream text;
    MeshIO::write(text, textured);
    EXPECT_EQ(text.str(), "v 0 0 0\nv 0.525322 0.850904 0\nv -0.850904 0.525322 0\nvt 0 0\nvt 1 0\n"
                          "vn 0 0 1\nf 3/1/1 1/1/1 2/2/1 \n");
}

TEST(MeshIO, VerticesAtOnePositionStayApartWhenReadBack)
{
    // A square cut along its diagonal into two triangles that do not share their vertices.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n";
    Mesh mesh;
    ASSERT_TRUE(BuildFromText(text, mesh).ok);
    std::ostringstream written;
    MeshIO::write(written, mesh);
    Mesh back;
    const mesh_testing::Built built = BuildFromText(written.str(), back);
    ASSERT_TRUE(built.ok);
    // The same warnings as the first read, and no vertex left out.
    EXPECT_EQ(built.messages, BuildFromText(text, mesh).messages);
    EXPECT_EQ(AllCorners(back), (std::vector<std::vector<int> >{{0, 1, 2}, {3, 4, 5}}));
}

TEST(MeshIO, FilesReadNormalisedAndWriteBackTurned)
{
    testing_support::TempDir dir;
    const std::string cube = dir.Write("cube.obj",
        "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 2\nv 2 0 2\nv 2 2 2\nv 0 2 2\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    Mesh mesh;
    ASSERT_TRUE(mesh.read(cube));
    const double a = 1.0 / std::sqrt(3.0);
    EXPECT_TRUE(mesh.vertices[6].position.isApprox(Eigen::Vector3d(a, a, a), 1e-15));
    const std::string copy = dir.path() + "/copy.obj";
    EXPECT_EQ(mesh.write(copy), 0);
    Mesh back;
    ASSERT_TRUE(back.read(copy));
    ASSERT_EQ(back.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(back.edges.size(), mesh.edges.size());
    EXPECT_EQ(back.faces.size(), mesh.faces.size());
    EXPECT_EQ(AllCorners(back), AllCorners(mesh));
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        EXPECT_LT((back.vertices[i].position - mesh.vertices[i].position).norm(), 5e-6);

    struct Failure {
        bool read;
        std::string path;
        std::string message;
    };
    const Failure failures[] = {
        {true, dir.path() + "/none.obj", "Error: Could not open file for reading\n"},
        {false, dir.path() + "/none/x.obj", "Error: Could not open file for writing\n"},
        {false, "/dev/full", "Error: Could not open file for writing\n"},
    };
    for (const Failure& f : failures) {
        bool ok = true;
        int code = -1;
        EXPECT_EQ(WithStderr([&]() {
                      if (f.read) ok = mesh.read(f.path);
                      else code = mesh.write(f.path);
                  }),
                  f.message)
            << f.path;
        if (f.read) EXPECT_FALSE(ok);
        else EXPECT_EQ(code, 0);
    }
    bool ok = true;
    WithStderr([&]() { ok = mesh.read(dir.path()); });
    EXPECT_FALSE(ok);

    Mesh fixture;
    EXPECT_EQ(WithStderr([&]() { ok = fixture.read(std::string(VELLOQUIN_TEST_DATA) + "/mesh/cube.obj"); }), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(fixture.edges.size(), 13u);
    EXPECT_EQ(fixture.faces.size(), 7u);
    EXPECT_TRUE(fixture.boundaries.empty());
    ExpectSound(fixture);
    EXPECT_EQ(WithStderr([&]() { ok = fixture.read(std::string(VELLOQUIN_TEST_DATA) + "/mesh/disagreeing-faces.obj"); }),
              "Error: faces 1 and 2 run the same way along edge 1, 4\n");
    EXPECT_FALSE(ok);
}
