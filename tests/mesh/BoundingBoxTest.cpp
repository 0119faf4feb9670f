#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "mesh/BoundingBox.h"

namespace {

std::vector<Vertex> Vertices(const std::vector<Eigen::Vector3d>& points)
{
    std::vector<Vertex> vertices(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        vertices[i].he = nullptr;
        vertices[i].position = points[i];
        vertices[i].index = static_cast<int>(i);
    }
    return vertices;
}

}  // namespace

TEST(BoundingBox, AxisAlignedBoxAlwaysHoldsTheOrigin)
{
    BoundingBox box;
    box.computeAxisAlignedBox(Vertices({{5, 6, 7}}));
    EXPECT_EQ(box.kind, "Axis Aligned");
    EXPECT_EQ(box.min, Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(box.max, Eigen::Vector3d(5, 6, 7));
    EXPECT_EQ(box.extent, Eigen::Vector3d(5, 6, 7));
    box.computeAxisAlignedBox(Vertices({{-1, 2, -3}, {4, -5, 6}}));
    EXPECT_EQ(box.min, Eigen::Vector3d(-1, -5, -3));
    EXPECT_EQ(box.max, Eigen::Vector3d(4, 2, 6));
    EXPECT_TRUE(Vertices({{0, 0, 0}})[0].isIsolated());
}

TEST(BoundingBox, MaxDimensionPrefersTheLowerAxisOnTies)
{
    const std::pair<Eigen::Vector3d, int> cases[] = {
        {{1, 2, 3}, 2}, {{1, 3, 2}, 1}, {{3, 1, 2}, 0}, {{2, 1, 2}, 0}};
    for (const auto& c : cases) EXPECT_EQ(BoundingBox(Eigen::Vector3d::Zero(), c.first).maxDimension(), c.second);
    BoundingBox oriented;
    oriented.computeOrientedBox(Vertices({{0, 0, 0}, {1, 2, 3}}));
    EXPECT_EQ(oriented.maxDimension(), -1);
}

TEST(BoundingBox, ContainsTestsOverlap)
{
    BoundingBox a(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));
    double distance = -1.0;
    EXPECT_TRUE(a.contains(BoundingBox(Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(2, 2, 2)), distance));
    EXPECT_DOUBLE_EQ(distance, std::sqrt(3.0));
    distance = -1.0;
    EXPECT_FALSE(a.contains(BoundingBox(Eigen::Vector3d(2, 2, 2), Eigen::Vector3d(3, 3, 3)), distance));
    EXPECT_EQ(distance, -1.0);
    BoundingBox grown(Eigen::Vector3d(1, 1, 1));
    grown.expandToInclude(a);
    grown.expandToInclude(Eigen::Vector3d(-2, 0.5, 4));
    EXPECT_EQ(grown.min, Eigen::Vector3d(-2, 0, 0));
    EXPECT_EQ(grown.extent, Eigen::Vector3d(3, 1, 4));
}

TEST(BoundingBox, OrientedBoxFollowsThePrincipalAxes)
{
    // A rectangle turned by 30 degrees in the xy plane: its edges are found whatever the turn.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    std::vector<Eigen::Vector3d> points;
    for (double u : {0.0, 4.0})
        for (double v : {0.0, 1.0}) points.emplace_back(c * u - s * v + 3, s * u + c * v - 1, 2);
    BoundingBox box;
    box.computeOrientedBox(Vertices(points));
    EXPECT_EQ(box.kind, "Oriented");
    ASSERT_EQ(box.axis_points.size(), 6u);
    std::vector<double> edges;
    for (int k = 0; k < 3; ++k) edges.push_back((box.axis_points[2 * k + 1] - box.axis_points[2 * k]).norm());
    EXPECT_NEAR(edges[0], 0.0, 1e-12);  // smallest variance first
    EXPECT_NEAR(edges[1], 1.0, 1e-12);
    EXPECT_NEAR(edges[2], 4.0, 1e-12);
    EXPECT_EQ(box.min, Eigen::Vector3d::Zero());
    EXPECT_EQ(box.extent, Eigen::Vector3d::Zero());
}
