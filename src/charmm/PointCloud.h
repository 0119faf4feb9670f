#ifndef OSTREL_CHARMM_POINTCLOUD_H
#define OSTREL_CHARMM_POINTCLOUD_H

#include <utility>
#include <vector>

#include "charmm/NeighbourTable.h"
#include "geometry/Vec3D.h"

namespace ostrel {

// Verlet neighbour lists over a set of points from a linked-cell grid, rebuilt only when some
// point has moved more than half the skin since the last build.
class PointCloud {
public:
    // A view of the cell grid (CellGrid) with cells of edge R = cutoff + skin, or coarser, anchored
    // at min_corner; cell (ix, iy, iz) has the index nx (ny iz + iy) + ix. The builds
    // themselves search a grid of cells of about R / 2.
    struct LinkedListData {
        std::vector<std::vector<int> > cell_neighbours;
        std::vector<std::vector<int> > cell_points;
        std::vector<int> point_cells;
        int nx = 0;
        int ny = 0;
        int nz = 0;
        Vec3D min_corner;
        Vec3D max_corner;
        double cell_edge = 0.0;
    };

    PointCloud() {}
    ~PointCloud() {}

    // lists[i] receives, ascending, every j < i with |x_i - x_j| <= cutoff + skin (nearest
    // image when periodic, box read only then). Leaves the lists unchanged when they are not
    // empty and no point has moved more than skin / 2 since the last build.
    void UpdatePairLists(int n, const Vec3D* x, double cutoff, double skin, bool periodic,
                         const double* box, std::vector<std::vector<int> >& lists);
    // The same pairs and rebuild criterion, as a spatially sorted table, without the pairs
    // (i, j) of left_out (point indices, each pair once, in either order). True when rebuilt.
    bool UpdatePairTable(int n, const Vec3D* x, double cutoff, double skin, bool periodic,
                         const double* box, NeighbourTable& table,
                         const std::vector<std::pair<int, int> >& left_out = {});
    // The rebuild criterion of the updates, inside a parallel region: every thread of the region
    // calls it with the same arguments, moved being a count that they share, zero before the
    // call. They share the count's work (which ends with a barrier), and all get the same
    // answer: whether the lists or table (empty or not) must be built anew.
    bool BuildDueInRegion(int n, const Vec3D* x, double skin, bool lists_empty, int& moved) const;
    // Builds the table anew, as UpdatePairTable does when a build is due.
    void BuildPairTable(int n, const Vec3D* x, double cutoff, double skin, bool periodic,
                        const double* box, NeighbourTable& table,
                        const std::vector<std::pair<int, int> >& left_out = {});

    // The per-axis minimum and maximum of the points, starting from 1e10 and -1e10. (The grids
    // of the builds take their corners from CellGrid's own bounds, which pass over points that
    // are not finite and hold points beyond 1e10.)
    void GetEndpoints(int n, const Vec3D* x, Vec3D& min_corner, Vec3D& max_corner) const;
    void BuildLinkedLists(int n, const Vec3D* x, double R, bool periodic, const double* box,
                          LinkedListData& grid) const;
    void AssignPointsToLists(int n, const Vec3D* x, double R, bool periodic, const double* box,
                             LinkedListData& grid) const;

    // The grids of the builds have at most CellGrid::CellsPerPoint cells per point, and never
    // fewer than this: wider spreads get coarser cells, which find the same pairs.
    static constexpr int MinCellLimit = 1 << 16;

    // Ends the run when a point's coordinates are not finite numbers, or two points lie so far
    // apart that their distance overflows a double.
    static void CheckCoordinates(int n, const Vec3D* x);

    // Whether the kernels use the AVX-512 unit (F and VL), whose compresses pack the distance
    // filters of the list builds and the pair loop (VectorUnit).
    static bool HasWideUnit();

private:
    // The rebuild criterion, checked in a parallel region of its own.
    bool BuildDue(int n, const Vec3D* x, double skin, bool lists_empty) const;
    // Whether a build is due whatever the points' moves: no lists yet, or another point count.
    bool Stale(int n, bool lists_empty) const
    {
        return lists_empty || reference_positions.size() != static_cast<std::size_t>(n);
    }
    // Checks the positions (CheckCoordinates) and remembers them for the next criterion.
    void StartBuild(int n, const Vec3D* x);

    std::vector<Vec3D> reference_positions;
};

}  // namespace ostrel

#endif
