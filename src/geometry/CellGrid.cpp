#include "geometry/CellGrid.h"

#include <limits>

namespace ostrel {

namespace {

double Component(const Vec3D& p, int a)
{
    return a == 0 ? p.x : (a == 1 ? p.y : p.z);
}

// The cell along one axis of a point inside the grid; rounding of the reciprocal edge may put a
// point on the far face one cell too far, and it belongs to the last cell.
int CellAlong(double offset, double inv_edge, int count)
{
    const double cell = offset * inv_edge;
    return static_cast<int>(cell >= 0.0 ? std::min(cell, count - 1.0) : 0.0);
}

// Cell counts for the extents at the given edge, as a double (it may not fit an int).
double CountCells(const double extent[3], double edge)
{
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= std::trunc(extent[a] / edge) + 1.0;
    return cells;
}

// The per-axis smallest and largest coordinates of the finite points and which points hold
// them; returns the number of finite points.
int Bounds(int n, const Vec3D* x, double lo[3], double hi[3], int lowest[3], int highest[3])
{
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    std::fill(lowest, lowest + 3, -1);
    std::fill(highest, highest + 3, -1);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!IsFinite(x[i])) continue;
        ++count;
        for (int a = 0; a < 3; ++a) {
            const double v = Component(x[i], a);
            if (v < lo[a]) lo[a] = v, lowest[a] = i;
            if (v > hi[a]) hi[a] = v, highest[a] = i;
        }
    }
    return count;
}

}  // namespace

bool CellGrid::SpreadOverflows(int n, const Vec3D* x, int& low, int& high)
{
    double lo[3], hi[3];
    int lowest[3], highest[3];
    Bounds(n, x, lo, hi, lowest, highest);
    for (int a = 0; a < 3; ++a)
        if (lowest[a] >= 0 && !std::isfinite(hi[a] - lo[a])) {
            low = std::min(lowest[a], highest[a]);
            high = std::max(lowest[a], highest[a]);
            return true;
        }
    return false;
}

CellGrid::CellGrid(int n, const Vec3D* x, double radius, double edge, int min_cells,
                   bool single_cell)
{
    Shape(n, x, radius, edge, min_cells, single_cell);
    Sort(n, x, single_cell);
}

CellGrid::CellGrid(const std::vector<Vec3D>& points, double radius)
    : CellGrid(static_cast<int>(points.size()), points.data(), radius, EdgeFor(radius, 1), 64)
{
}

void CellGrid::Shape(int n, const Vec3D* x, double radius, double edge_wanted, int min_cells,
                     bool single_cell)
{
    double lo[3], hi[3];
    int lowest[3], highest[3];
    const int count = single_cell ? 0 : Bounds(n, x, lo, hi, lowest, highest);
    double extent[3] = {0.0, 0.0, 0.0};
    if (count > 0) {
        min_corner = Vec3D(lo[0], lo[1], lo[2]);
        max_corner = Vec3D(hi[0], hi[1], hi[2]);
        for (int a = 0; a < 3; ++a) extent[a] = hi[a] - lo[a];
        if (!std::isfinite(extent[0] + extent[1] + extent[2]))
            SpreadOverflows(n, x, overflow_low, overflow_high);
    }
    if (overflow_low >= 0) {
        // No grid spans such points: one cell, with an edge that keeps every offset finite.
        std::fill(extent, extent + 3, 0.0);
        edge_wanted = std::numeric_limits<double>::infinity();
    }
    edge = edge_wanted;
    if (!(edge > 0.0) || !std::isfinite(edge))
        edge = std::max(1.0, std::max(extent[0], std::max(extent[1], extent[2])));
    const double limit = std::max(static_cast<double>(min_cells),
                                  static_cast<double>(CellsPerPoint) * count);
    while (CountCells(extent, edge) > limit) edge *= 2.0;
    nx = static_cast<int>(extent[0] / edge) + 1;
    ny = static_cast<int>(extent[1] / edge) + 1;
    nz = static_cast<int>(extent[2] / edge) + 1;
    const int widest = std::max(nx, std::max(ny, nz));
    const double span = std::fabs(radius) / edge;
    reach = span < widest ? static_cast<int>(span) + 1 : widest;
}

void CellGrid::Sort(int n, const Vec3D* x, bool single_cell)
{
    // Counting sort by cell, stable in point index.
    const int num_cells = NumCells();
    std::vector<int> cell_of(static_cast<std::size_t>(std::max(n, 0)), -1);
    cell_start.assign(static_cast<std::size_t>(num_cells) + 1, 0);
    for (int i = 0; i < n; ++i) {
        if (!IsFinite(x[i])) continue;
        cell_of[i] = single_cell ? 0 : CellOf(x[i]);
        ++cell_start[cell_of[i] + 1];
    }
    for (int c = 0; c < num_cells; ++c) cell_start[c + 1] += cell_start[c];
    const int kept = cell_start[num_cells];
    order.assign(static_cast<std::size_t>(kept), 0);
    std::vector<int> next(cell_start.begin(), cell_start.end() - 1);
    for (int i = 0; i < n; ++i)
        if (cell_of[i] >= 0) order[next[cell_of[i]]++] = i;
    sorted_x.resize(order.size());
    sorted_y.resize(order.size());
    sorted_z.resize(order.size());
    for (int s = 0; s < kept; ++s) {
        const Vec3D& p = x[order[s]];
        sorted_x[s] = p.x;
        sorted_y[s] = p.y;
        sorted_z[s] = p.z;
    }
}

bool CellGrid::Overflows(int& low, int& high) const
{
    low = overflow_low;
    high = overflow_high;
    return overflow_low >= 0;
}

int CellGrid::CellOf(const Vec3D& p) const
{
    const double f = 1.0 / edge;
    const int ix = CellAlong(p.x - min_corner.x, f, nx);
    const int iy = CellAlong(p.y - min_corner.y, f, ny);
    const int iz = CellAlong(p.z - min_corner.z, f, nz);
    return nx * (ny * iz + iy) + ix;
}

bool CellGrid::Around(const Vec3D& p, int c[3]) const
{
    const double f = 1.0 / edge;
    const int counts[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a) {
        const double cell = std::floor((Component(p, a) - Component(min_corner, a)) * f);
        if (std::isnan(cell)) return false;
        c[a] = static_cast<int>(std::min(std::max(cell, -1.0), static_cast<double>(counts[a])));
    }
    return true;
}

void CellGrid::StencilRanges(int c, bool half, std::vector<std::pair<int, int> >& ranges) const
{
    const int k = reach;
    const int ix = c % nx, iy = (c / nx) % ny, iz = c / (nx * ny);
    ranges.clear();
    for (int jz = std::max(iz - k, 0); jz <= std::min(iz + (half ? 0 : k), nz - 1); ++jz)
        for (int jy = std::max(iy - k, 0); jy <= std::min(iy + k, ny - 1); ++jy) {
            const bool own_row = jz == iz && jy == iy;
            if (half && jz == iz && jy > iy) break;
            const int row = nx * (ny * jz + jy);
            const int lo = std::max(ix - k, 0);
            const int hi = std::min(half && own_row ? ix : ix + k, nx - 1);
            const int first = cell_start[row + lo], last = cell_start[row + hi + 1];
            if (first < last) ranges.emplace_back(first, last);
        }
}

}  // namespace ostrel
