#ifndef OSTREL_GEOMETRY_CELLGRID_H
#define OSTREL_GEOMETRY_CELLGRID_H

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/Vec3D.h"

namespace ostrel {

// Points sorted into cubic cells, to find the points near a position without testing all of
// them: the one spatial grid of the program (clash test, ring closure, neighbour lists).
// Cell (ix, iy, iz) has the index nx (ny iz + iy) + ix, so the cells of one x row are
// consecutive and so are their points, which are kept in index order within a cell. Points
// with coordinates that are not finite numbers are left out.
class CellGrid {
public:
    // Cells of the wanted edge, or coarser where that would give more than
    // max(min_cells, CellsPerPoint x points) cells; every point within radius of a point lies
    // in the cells within Reach() of its cell. One cell holds every point when single_cell is
    // set.
    CellGrid(int n, const Vec3D* x, double radius, double edge, int min_cells,
             bool single_cell = false);
    // Cells a hair wider than radius, at most about eight per point: the 27 cells around a
    // position hold every point within radius of it.
    CellGrid(const std::vector<Vec3D>& points, double radius);

    // The wanted edge for cells_per_radius cells along the radius: a hair over
    // radius / cells_per_radius, so that a pair at exactly the radius, whose cells rounding may
    // place one cell further apart, still lies within the reach.
    static double EdgeFor(double radius, int cells_per_radius)
    {
        return radius / cells_per_radius * (1.0 + 1e-9);
    }
    static constexpr int CellsPerPoint = 8;

    // When two points lie so far apart along an axis that their distance overflows a double,
    // true with the indices of the two (the grid is then one cell).
    bool Overflows(int& low, int& high) const;
    // The same test for n points without building a grid; points that are not finite are
    // passed over.
    static bool SpreadOverflows(int n, const Vec3D* x, int& low, int& high);

    int NumCells() const { return nx * ny * nz; }
    int Nx() const { return nx; }
    int Ny() const { return ny; }
    int Nz() const { return nz; }
    double Edge() const { return edge; }
    int Reach() const { return reach; }
    const Vec3D& MinCorner() const { return min_corner; }
    const Vec3D& MaxCorner() const { return max_corner; }
    // The cell of a point inside the grid (a point that rounding puts one cell past the far
    // face belongs to the last cell).
    int CellOf(const Vec3D& p) const;
    // Cell c holds the sorted positions CellStart(c) .. CellStart(c + 1) - 1.
    int CellStart(int c) const { return cell_start[c]; }
    const std::vector<int>& CellStarts() const { return cell_start; }
    const std::vector<int>& Order() const { return order; }  // sorted position -> point
    const std::vector<double>& X() const { return sorted_x; }  // positions in sorted order
    const std::vector<double>& Y() const { return sorted_y; }
    const std::vector<double>& Z() const { return sorted_z; }

    // The runs of sorted positions that the cells within the reach of cell c cover, ascending:
    // for each pair of y and z offsets, the cells of the x row. With half set, only the cells
    // up to c itself (the earlier points).
    void StencilRanges(int c, bool half, std::vector<std::pair<int, int> >& ranges) const;

    // Calls visit(index) for every point in the cells within the reach of the cell of p (p may
    // lie outside the grid); visit returns true to stop. Returns true when a visit stopped the
    // walk; a position that is not finite visits nothing.
    template <class Visit>
    bool VisitNear(const Vec3D& p, Visit visit) const
    {
        int c[3];
        if (!Around(p, c)) return false;
        for (int iz = std::max(c[2] - reach, 0); iz <= std::min(c[2] + reach, nz - 1); ++iz)
            for (int iy = std::max(c[1] - reach, 0); iy <= std::min(c[1] + reach, ny - 1); ++iy) {
                const int row = nx * (ny * iz + iy);
                const int first = cell_start[row + std::max(c[0] - reach, 0)];
                const int last = cell_start[row + std::min(c[0] + reach, nx - 1) + 1];
                for (int s = first; s < last; ++s)
                    if (visit(order[s])) return true;
            }
        return false;
    }

private:
    void Shape(int n, const Vec3D* x, double radius, double edge_wanted, int min_cells,
               bool single_cell);
    void Sort(int n, const Vec3D* x, bool single_cell);
    // The cell coordinates of p, each clamped to one cell beyond the grid; false when p is not
    // finite.
    bool Around(const Vec3D& p, int c[3]) const;

    int nx = 1, ny = 1, nz = 1;
    double edge = 1.0;
    int reach = 1;  // cells along an axis that a pair within the radius can span
    Vec3D min_corner, max_corner;
    int overflow_low = -1, overflow_high = -1;
    std::vector<int> cell_start;  // cell -> its first sorted position; one entry more
    std::vector<int> order;
    std::vector<double> sorted_x, sorted_y, sorted_z;
};

}  // namespace ostrel

#endif
