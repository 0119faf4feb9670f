#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <omp.h>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "charmm/NeighbourTable.h"
#include "charmm/PointCloud.h"
#include "support/JobRun.h"
#include "support/RunProgram.h"
#include "sys/ComputationalResource.h"

using ostrel::NeighbourTable;
using ostrel::PointCloud;
using ostrel::Vec3D;

namespace {

typedef std::vector<std::vector<int> > Lists;

// Every pair (i, j), j < i, within R, by testing all pairs; the nearest image is written out
// as the smallest distance over the neighbouring boxes.
Lists BruteForce(const std::vector<Vec3D>& x, double R, bool periodic, const double* box)
{
    Lists lists(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            double best = std::numeric_limits<double>::infinity();
            const int span = periodic ? 1 : 0;
            for (int a = -span; a <= span; ++a)
                for (int b = -span; b <= span; ++b)
                    for (int c = -span; c <= span; ++c) {
                        const double dx = x[i].x - x[j].x + a * (periodic ? box[0] : 0);
                        const double dy = x[i].y - x[j].y + b * (periodic ? box[1] : 0);
                        const double dz = x[i].z - x[j].z + c * (periodic ? box[2] : 0);
                        best = std::min(best, dx * dx + dy * dy + dz * dz);
                    }
            if (best <= R * R) lists[i].push_back(static_cast<int>(j));
        }
    return lists;
}

// The table's pairs as lists of the original indices.
Lists FromTable(const NeighbourTable& table, std::size_t n)
{
    Lists lists(n);
    for (const NeighbourTable::Chunk& chunk : table.chunks)
        for (std::size_t r = 0; r + 1 < chunk.offsets.size(); ++r) {
            const int i = table.order[chunk.first_row + r];
            for (int k = chunk.offsets[r]; k < chunk.offsets[r + 1]; ++k) {
                const int j = table.order[chunk.neighbours[k]];
                lists[std::max(i, j)].push_back(std::min(i, j));
            }
        }
    for (auto& list : lists) std::sort(list.begin(), list.end());
    return lists;
}

// Clusters of points with gaps between them, inside a cube of the given edge.
std::vector<Vec3D> Clusters(int n, double edge, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, edge);
    std::normal_distribution<double> spread(0.0, 2.0);
    std::vector<Vec3D> centres(8), x;
    for (Vec3D& c : centres) c = Vec3D(uniform(random), uniform(random), uniform(random));
    for (int i = 0; i < n; ++i) {
        const Vec3D& c = centres[i % centres.size()];
        x.push_back(Vec3D(c.x + spread(random), c.y + spread(random), c.z + spread(random)));
    }
    return x;
}

// Points on a cubic lattice: many pairs at exactly a multiple of the spacing.
std::vector<Vec3D> Lattice(int per_axis, double spacing)
{
    std::vector<Vec3D> x;
    for (int i = 0; i < per_axis * per_axis * per_axis; ++i)
        x.push_back(Vec3D(spacing * (i % per_axis), spacing * (i / per_axis % per_axis),
                          spacing * (i / per_axis / per_axis)));
    return x;
}

Lists Chain(int n)
{
    std::vector<Vec3D> x;
    for (int i = 0; i < n; ++i) x.push_back(Vec3D(i, 0, 0));
    PointCloud cloud;
    Lists lists;
    cloud.UpdatePairLists(n, x.data(), 2.0, 0.5, false, nullptr, lists);
    return lists;
}

// The rebuild check of each thread of a region of three (or as many as the runtime gives),
// with a count they share.
std::vector<int> CheckInRegion(const PointCloud& cloud, const std::vector<Vec3D>& x, double skin,
                               bool empty)
{
    std::vector<int> answers(3, -1);
    int moved = 0, team = 0;
#pragma omp parallel num_threads(3)
    {
        answers[omp_get_thread_num()] =
            cloud.BuildDueInRegion(static_cast<int>(x.size()), x.data(), skin, empty, moved);
#pragma omp master
        team = omp_get_num_threads();
    }
    answers.resize(static_cast<std::size_t>(team));
    return answers;
}

}  // namespace

TEST(PointCloud, ListsAndTableMatchAllPairs)
{
    const double box[3] = {23.0, 27.0, 31.0};
    struct Case {
        std::vector<Vec3D> x;
        double cutoff, skin;
        bool periodic;
    };
    std::vector<Vec3D> wide = Clusters(300, 80.0, 2);
    wide.push_back(Vec3D(1e7, -1e7, 3e6));  // far outlier: the grid gets coarser cells
    wide.push_back(Vec3D(1e7 + 1.0, -1e7, 3e6));
    const Case cases[] = {
        {Clusters(600, 30.0, 1), 5.0, 1.0, false},
        {Clusters(600, 60.0, 3), 3.0, 2.5, false},
        {Clusters(400, 20.0, 4), 4.0, 1.0, true},
        // Spacing half the list radius: pairs at exactly the radius across cell faces.
        {Lattice(7, 1.5), 2.0, 1.0, false},
        {Lattice(7, 1.0), 2.0, 1.0, false},
        {wide, 3.0, 1.0, false},
        {{Vec3D(1, 2, 3)}, 5.0, 1.0, false},
    };
    for (int threads : {1, 3}) {
        ostrel::ComputationalResource::Initialize(threads);
        for (const Case& c : cases) {
            const int n = static_cast<int>(c.x.size());
            const Lists expected = BruteForce(c.x, c.cutoff + c.skin, c.periodic, box);
            PointCloud cloud;
            Lists lists;
            cloud.UpdatePairLists(n, c.x.data(), c.cutoff, c.skin, c.periodic, box, lists);
            EXPECT_EQ(lists, expected) << n << " points";
            PointCloud table_cloud;
            NeighbourTable table;
            EXPECT_TRUE(table_cloud.UpdatePairTable(n, c.x.data(), c.cutoff, c.skin, c.periodic,
                                                    box, table));
            EXPECT_EQ(FromTable(table, c.x.size()), expected) << n << " points";
            // Pairs left out (within the radius or not, given in either order): the table lists
            // all the others.
            const auto leave_out = [](int i, int j) { return (i + j) % 3 == 0 && j >= i - 40; };
            std::vector<std::pair<int, int> > left_out;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    if (leave_out(i, j)) left_out.push_back(i % 2 ? std::make_pair(i, j)
                                                                  : std::make_pair(j, i));
            Lists kept = expected;
            for (int i = 0; i < n; ++i)
                kept[i].erase(std::remove_if(kept[i].begin(), kept[i].end(),
                                             [&](int j) { return leave_out(i, j); }),
                              kept[i].end());
            PointCloud pruned_cloud;
            NeighbourTable pruned;
            pruned_cloud.UpdatePairTable(n, c.x.data(), c.cutoff, c.skin, c.periodic, box, pruned,
                                         left_out);
            EXPECT_EQ(FromTable(pruned, c.x.size()), kept) << n << " points, pairs left out";
        }
    }
    ostrel::ComputationalResource::Initialize(1);
}

TEST(PointCloud, ChainListsAndDistanceAtTheEdge)
{
    EXPECT_EQ(Chain(6), (Lists{{}, {0}, {0, 1}, {1, 2}, {2, 3}, {3, 4}}));
    for (double gap : {7.5, 7.5000001}) {
        const std::vector<Vec3D> x = {Vec3D(), Vec3D(gap, 0, 0)};
        PointCloud cloud;
        Lists lists;
        cloud.UpdatePairLists(2, x.data(), 5.0, 2.5, false, nullptr, lists);
        EXPECT_EQ(lists[1].size(), gap == 7.5 ? 1u : 0u) << gap;
    }
    const double box[3] = {10, 10, 10};
    const std::vector<Vec3D> x = {Vec3D(0.5, 1, 1), Vec3D(9.5, 1, 1)};
    PointCloud cloud;
    Lists lists;
    cloud.UpdatePairLists(2, x.data(), 2.0, 1.0, true, box, lists);
    EXPECT_EQ(lists, (Lists{{}, {0}}));
}

TEST(PointCloud, RebuildsOnlyWhenAPointMovedMoreThanHalfTheSkin)
{
    // Points 0 and 1 start 8.5 Angstrom apart (beyond 5 + 2.5); point 1 then moves towards 0.
    std::vector<Vec3D> x = {Vec3D(), Vec3D(8.5, 0, 0), Vec3D(0, 30, 0)};
    for (const auto& move : {std::make_pair(1.25, false), std::make_pair(1.26, true)}) {
        PointCloud cloud;
        Lists lists;
        cloud.UpdatePairLists(3, x.data(), 5.0, 2.5, false, nullptr, lists);
        EXPECT_TRUE(lists[1].empty());
        std::vector<Vec3D> moved = x;
        moved[1].x -= move.first;
        cloud.UpdatePairLists(3, moved.data(), 5.0, 2.5, false, nullptr, lists);
        EXPECT_EQ(lists[1].size(), move.second ? 1u : 0u) << move.first;
        NeighbourTable table;
        PointCloud table_cloud;
        EXPECT_TRUE(table_cloud.UpdatePairTable(3, x.data(), 5.0, 2.5, false, nullptr, table));
        // The same criterion inside a parallel region, the same answer on every thread.
        const std::vector<int> answers = CheckInRegion(table_cloud, moved, 2.5, false);
        EXPECT_EQ(answers, std::vector<int>(answers.size(), move.second)) << move.first;
        EXPECT_EQ(table_cloud.UpdatePairTable(3, moved.data(), 5.0, 2.5, false, nullptr, table),
                  move.second);
        // An empty table, or another point count, is built whatever the moves.
        for (const auto& check : {CheckInRegion(table_cloud, x, 2.5, true),
                                  CheckInRegion(table_cloud, {x[0], x[1]}, 2.5, false)})
            EXPECT_EQ(check, std::vector<int>(check.size(), 1));
    }
}

TEST(PointCloud, GridShapeAndNeighbourCells)
{
    PointCloud cloud;
    // Spread of 2.5 R along x only: three cells in a row.
    const std::vector<Vec3D> row = {Vec3D(), Vec3D(5, 0.5, 0.5), Vec3D(10, 1, 1)};
    PointCloud::LinkedListData grid;
    cloud.BuildLinkedLists(3, row.data(), 4.0, false, nullptr, grid);
    cloud.AssignPointsToLists(3, row.data(), 4.0, false, nullptr, grid);
    EXPECT_EQ(grid.nx, 3);
    EXPECT_EQ(grid.ny * grid.nz, 1);
    EXPECT_EQ(grid.cell_neighbours, (Lists{{0, 1}, {0, 1, 2}, {1, 2}}));
    EXPECT_EQ(grid.point_cells, (std::vector<int>{0, 1, 2}));
    // 0.3 / 0.1 is just below 3 (three cells), while 0.3 times the reciprocal of 0.1 rounds to
    // 3: the point on the far face still belongs to the last cell.
    const std::vector<Vec3D> face = {Vec3D(), Vec3D(0.3, 0, 0)};
    cloud.BuildLinkedLists(2, face.data(), 0.05 + 0.05, false, nullptr, grid);
    cloud.AssignPointsToLists(2, face.data(), 0.05 + 0.05, false, nullptr, grid);
    EXPECT_EQ(grid.nx, 3);
    EXPECT_EQ(grid.point_cells, (std::vector<int>{0, 2}));
    // Less than one cell edge in every direction: one cell that is its own neighbour.
    const std::vector<Vec3D> small = {Vec3D(), Vec3D(1, 1, 1)};
    cloud.BuildLinkedLists(2, small.data(), 4.0, false, nullptr, grid);
    EXPECT_EQ(grid.cell_neighbours, (Lists{{0}}));
    // Points far apart in three directions: coarser cells instead of an endless grid.
    const std::vector<Vec3D> far = {Vec3D(), Vec3D(1e9, 1e9, 1e9)};
    cloud.BuildLinkedLists(2, far.data(), 4.0, false, nullptr, grid);
    EXPECT_LE(static_cast<double>(grid.nx) * grid.ny * grid.nz, PointCloud::MinCellLimit);
    EXPECT_GE(grid.cell_edge, 4.0);
}

TEST(PointCloud, CoordinatesThatAreNotFiniteEndTheRun)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto result = testing_support::RunInChild([bad] {
            std::vector<Vec3D> x = {Vec3D(), Vec3D(1, bad, 0)};
            PointCloud cloud;
            Lists lists;
            cloud.UpdatePairLists(2, x.data(), 5.0, 2.5, false, nullptr, lists);
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(testing_support::ErrorMessage(result.out)
                      .find("Cannot build neighbour lists: the coordinates of point \"2\" are "
                            "not finite numbers. (in src/charmm/PointCloud at line N"),
                  std::string::npos)
            << result.out;
    }
    // A point that becomes NaN after a build is found at the next call.
    auto result = testing_support::RunInChild([] {
        std::vector<Vec3D> x = {Vec3D(), Vec3D(1, 0, 0)};
        PointCloud cloud;
        NeighbourTable table;
        cloud.UpdatePairTable(2, x.data(), 5.0, 2.5, false, nullptr, table);
        x[0].z = std::nan("");
        cloud.UpdatePairTable(2, x.data(), 5.0, 2.5, false, nullptr, table);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("coordinates of point \"1\" are not finite"), std::string::npos);
}
