// The cell grid against a brute-force search over all points.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "geometry/CellGrid.h"

using ostrel::CellGrid;
using ostrel::Vec3D;

namespace {

// Indices of the points closer than reach to p, by testing every point.
std::set<int> NearByBruteForce(const std::vector<Vec3D>& points, const Vec3D& p, double reach)
{
    std::set<int> near;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - p.x, dy = points[i].y - p.y, dz = points[i].z - p.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < reach) near.insert(static_cast<int>(i));
    }
    return near;
}

std::vector<Vec3D> RandomPoints(std::mt19937& random, int n, double sx, double sy, double sz)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Vec3D> points;
    for (int i = 0; i < n; ++i) points.emplace_back(sx * unit(random), sy * unit(random), sz * unit(random));
    return points;
}

}  // namespace

TEST(CellGrid, VisitsEveryPointWithinReachOnce)
{
    std::mt19937 random(20261212);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::vector<Vec3D> > sets = {
        RandomPoints(random, 3000, 15, 15, 15),
        RandomPoints(random, 800, 40, 3, 3),     // a rod: many more cells than points along x
        RandomPoints(random, 500, 10, 10, 0),    // a plane without extent along z
        RandomPoints(random, 50, 300, 300, 300),  // sparse
        {Vec3D(1, 2, 3)},
        {},
    };
    std::vector<Vec3D> with_nan = RandomPoints(random, 200, 5, 5, 5);
    with_nan[7] = Vec3D(nan, 0, 0);
    with_nan[19] = Vec3D(0, std::numeric_limits<double>::infinity(), 0);
    sets.push_back(with_nan);
    int near_found = 0;
    for (const std::vector<Vec3D>& points : sets)
        for (double reach : {0.7, 2.4, 4.0, 60.0}) {
            const CellGrid grid(points, reach);
            // Queries at the points themselves, and around and beyond the grid.
            std::vector<Vec3D> queries(points.begin(), points.begin() + std::min<std::size_t>(points.size(), 150));
            for (const Vec3D& q : RandomPoints(random, 150, 45, 45, 45)) queries.push_back(q);
            for (const Vec3D& q : queries) {
                std::vector<int> visited;
                EXPECT_FALSE(grid.VisitNear(q, [&](int i) {
                    visited.push_back(i);
                    return false;
                }));
                const std::set<int> unique(visited.begin(), visited.end());
                ASSERT_EQ(unique.size(), visited.size()) << "a point visited twice";
                const std::set<int> near = NearByBruteForce(points, q, reach);
                for (int i : near)
                    ASSERT_TRUE(unique.count(i)) << "point " << i << " within " << reach << " of (" << q.x << ", "
                                                 << q.y << ", " << q.z << ") not visited";
                for (int i : unique) ASSERT_TRUE(std::isfinite(points[i].x + points[i].y + points[i].z));
                near_found += static_cast<int>(near.size());
            }
        }
    EXPECT_GT(near_found, 10000);
}

TEST(CellGrid, VisitStopsWhenAsked)
{
    std::mt19937 random(7);
    const std::vector<Vec3D> points = RandomPoints(random, 100, 1, 1, 1);
    const CellGrid grid(points, 5.0);
    int calls = 0;
    EXPECT_TRUE(grid.VisitNear(Vec3D(0, 0, 0), [&](int) { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
    // A position that is not finite has no cell.
    EXPECT_FALSE(grid.VisitNear(Vec3D(std::numeric_limits<double>::quiet_NaN(), 0, 0), [](int) { return true; }));
}

TEST(CellGrid, SpreadThatOverflowsADoubleIsReported)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Finite coordinates whose distance along x is not: the points with the extreme x.
    const std::vector<Vec3D> far = {Vec3D(0, 0, 0), Vec3D(1e308, 0, 0), Vec3D(nan, 0, 0),
                                    Vec3D(-1e308, 1, 0), Vec3D(1, 1, 1)};
    int low = -1, high = -1;
    EXPECT_TRUE(CellGrid::SpreadOverflows(5, far.data(), low, high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
    const CellGrid grid(far, 0.7);
    low = high = -1;
    EXPECT_TRUE(grid.Overflows(low, high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 3);
    // A spread just within a double: a coarse grid that still finds near points.
    const std::vector<Vec3D> wide = {Vec3D(-8e307, 0, 0), Vec3D(8e307, 0, 0), Vec3D(0, 0, 0),
                                     Vec3D(0.5, 0, 0)};
    const CellGrid coarse(wide, 0.7);
    EXPECT_FALSE(coarse.Overflows(low, high));
    EXPECT_FALSE(CellGrid::SpreadOverflows(4, wide.data(), low, high));
    EXPECT_LE(static_cast<double>(coarse.NumCells()), 64.0 + 8.0 * 4);
    std::set<int> seen;
    coarse.VisitNear(Vec3D(0.2, 0, 0), [&](int i) { return !seen.insert(i).second; });
    EXPECT_TRUE(seen.count(2) && seen.count(3));
}
