#include "charmm/PointCloud.h"

#include <algorithm>
#include <cmath>

#include "sys/RunStatus.h"

namespace ostrel {

namespace {

// Rows of the sorted table handled as one unit of work and stored as one flat chunk.
const int TableChunkRows = 32;

bool IsFinite(const Vec3D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Half away from zero; values just below one half round to 0.
double RoundHalfAway(double t)
{
    return std::trunc(t + std::copysign(0.49999999999999994, t));
}

// The nearest image along one axis; an axis without a positive edge has no images.
double Image(double d, double edge)
{
    return edge > 0.0 ? d - edge * RoundHalfAway(d / edge) : d;
}

double Distance2(const Vec3D& a, const Vec3D& b, bool periodic, const double* box)
{
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    if (periodic) {
        dx = Image(dx, box[0]);
        dy = Image(dy, box[1]);
        dz = Image(dz, box[2]);
    }
    return dx * dx + dy * dy + dz * dz;
}

// The cell of one point along one axis, inside the grid even when rounding of the reciprocal
// edge would put a point on the far face one cell too far.
int CellAlong(double offset, double inv_edge, int count)
{
    const int cell = static_cast<int>(offset * inv_edge);
    return std::min(std::max(cell, 0), count - 1);
}

int CellOf(const Vec3D& p, const PointCloud::LinkedListData& grid)
{
    const double f = 1.0 / grid.cell_edge;
    const int ix = CellAlong(p.x - grid.min_corner.x, f, grid.nx);
    const int iy = CellAlong(p.y - grid.min_corner.y, f, grid.ny);
    const int iz = CellAlong(p.z - grid.min_corner.z, f, grid.nz);
    return grid.nx * (grid.ny * iz + iy) + ix;
}

// Cell counts for the extents at the given edge, as doubles (they may not fit an int).
double CountCells(const double extent[3], double edge)
{
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= std::trunc(extent[a] / edge) + 1.0;
    return cells;
}

// The grid shape of one build: corners, cell edge and counts, but no cell lists. The edge is
// R, or coarser when R would give more cells than the limit for n points.
void ShapeGrid(const PointCloud& cloud, int n, const Vec3D* x, double R, bool periodic,
               PointCloud::LinkedListData& grid)
{
    double extent[3] = {0.0, 0.0, 0.0};
    grid.min_corner = Vec3D();
    grid.max_corner = Vec3D();
    if (!periodic && n > 0) {
        cloud.GetEndpoints(n, x, grid.min_corner, grid.max_corner);
        extent[0] = grid.max_corner.x - grid.min_corner.x;
        extent[1] = grid.max_corner.y - grid.min_corner.y;
        extent[2] = grid.max_corner.z - grid.min_corner.z;
    }
    double edge = R;
    if (!(edge > 0.0) || !std::isfinite(edge))
        edge = std::max(1.0, std::max(extent[0], std::max(extent[1], extent[2])));
    const double limit = std::max(static_cast<double>(PointCloud::MinCellLimit),
                                  static_cast<double>(PointCloud::CellsPerPoint) * n);
    while (CountCells(extent, edge) > limit) edge *= 2.0;
    grid.cell_edge = edge;
    grid.nx = static_cast<int>(extent[0] / edge) + 1;
    grid.ny = static_cast<int>(extent[1] / edge) + 1;
    grid.nz = static_cast<int>(extent[2] / edge) + 1;
}

}  // namespace

bool PointCloud::StartBuild(int n, const Vec3D* x, double skin, bool lists_empty)
{
    bool rebuild = lists_empty || reference_positions.size() != static_cast<std::size_t>(n);
    if (!rebuild) {
        if (n < 1) return false;
        const double limit = 0.25 * skin * skin;
        for (int i = 0; i < n && !rebuild; ++i) {
            const double dx = x[i].x - reference_positions[i].x;
            const double dy = x[i].y - reference_positions[i].y;
            const double dz = x[i].z - reference_positions[i].z;
            rebuild = !(dx * dx + dy * dy + dz * dz <= limit);  // a non-finite move too
        }
        if (!rebuild) return false;
    }
    for (int i = 0; i < n; ++i)
        if (!IsFinite(x[i]))
            RunStatus::ErrorTerminate("Cannot build neighbour lists: the coordinates of point "
                                      "\"%d\" are not finite numbers." OSTREL_AT,
                                      i + 1, OSTREL_HERE);
    reference_positions.assign(x, x + n);
    return true;
}

void PointCloud::UpdatePairLists(int n, const Vec3D* x, double cutoff, double skin,
                                 bool periodic, const double* box,
                                 std::vector<std::vector<int> >& lists)
{
    if (!StartBuild(n, x, skin, lists.empty())) return;
    const double R = cutoff + skin;
    const double R2 = R * R;
    LinkedListData grid;
    BuildLinkedLists(n, x, R, periodic, box, grid);
    AssignPointsToLists(n, x, R, periodic, box, grid);
    lists.assign(static_cast<std::size_t>(std::max(n, 0)), std::vector<int>());
#pragma omp parallel
    {
        std::vector<int> found;
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < n; ++i) {
            found.clear();
            for (int c : grid.cell_neighbours[grid.point_cells[i]])
                for (int j : grid.cell_points[c])
                    if (j < i && Distance2(x[i], x[j], periodic, box) <= R2) found.push_back(j);
            std::sort(found.begin(), found.end());
            lists[i].assign(found.begin(), found.end());
        }
    }
}

bool PointCloud::UpdatePairTable(int n, const Vec3D* x, double cutoff, double skin,
                                 bool periodic, const double* box, NeighbourTable& table)
{
    if (!StartBuild(n, x, skin, table.IsEmpty())) return false;
    const double R = cutoff + skin;
    const double R2 = R * R;
    LinkedListData grid;
    ShapeGrid(*this, n, x, R, periodic, grid);
    const long num_cells = static_cast<long>(grid.nx) * grid.ny * grid.nz;

    // Counting sort of the points by cell, stable in point index.
    std::vector<int> cell_of(static_cast<std::size_t>(n), 0);
    std::vector<int> cell_start(static_cast<std::size_t>(num_cells) + 1, 0);
    for (int i = 0; i < n; ++i) {
        cell_of[i] = periodic ? 0 : CellOf(x[i], grid);
        ++cell_start[cell_of[i] + 1];
    }
    for (long c = 0; c < num_cells; ++c) cell_start[c + 1] += cell_start[c];
    table.order.assign(static_cast<std::size_t>(n), 0);
    table.rank.assign(static_cast<std::size_t>(n), 0);
    {
        std::vector<int> next(cell_start.begin(), cell_start.end() - 1);
        for (int i = 0; i < n; ++i) table.order[next[cell_of[i]]++] = i;
    }
    std::vector<Vec3D> sorted(static_cast<std::size_t>(n));
    for (int p = 0; p < n; ++p) {
        table.rank[table.order[p]] = p;
        sorted[p] = x[table.order[p]];
    }

    // Row p takes q < p: the earlier points of its own cell and every point of the 13
    // neighbour cells that come before it in cell order.
    const int num_chunks = (n + TableChunkRows - 1) / TableChunkRows;
    table.chunks.assign(static_cast<std::size_t>(num_chunks), NeighbourTable::Chunk());
#pragma omp parallel for schedule(dynamic, 1)
    for (int c = 0; c < num_chunks; ++c) {
        NeighbourTable::Chunk& chunk = table.chunks[c];
        chunk.first_row = c * TableChunkRows;
        const int last_row = std::min(n, chunk.first_row + TableChunkRows);
        chunk.offsets.assign(1, 0);
        for (int p = chunk.first_row; p < last_row; ++p) {
            const int cell = cell_of[table.order[p]];
            const int ix = cell % grid.nx, iy = (cell / grid.nx) % grid.ny,
                      iz = cell / (grid.nx * grid.ny);
            for (int dz = -1; dz <= 0; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dz == 0 && (dy > 0 || (dy == 0 && dx > 0))) continue;
                        const int jx = ix + dx, jy = iy + dy, jz = iz + dz;
                        if (jx < 0 || jy < 0 || jz < 0 || jx >= grid.nx || jy >= grid.ny) continue;
                        const int other = grid.nx * (grid.ny * jz + jy) + jx;
                        const int end = other == cell ? p : cell_start[other + 1];
                        for (int q = cell_start[other]; q < end; ++q)
                            if (Distance2(sorted[p], sorted[q], periodic, box) <= R2)
                                chunk.neighbours.push_back(q);
                    }
            chunk.offsets.push_back(static_cast<int>(chunk.neighbours.size()));
        }
        chunk.neighbours.shrink_to_fit();
    }
    return true;
}

void PointCloud::GetEndpoints(int n, const Vec3D* x, Vec3D& min_corner, Vec3D& max_corner) const
{
    min_corner = Vec3D(1e10, 1e10, 1e10);
    max_corner = Vec3D(-1e10, -1e10, -1e10);
    for (int i = 0; i < n; ++i) {
        min_corner.x = std::min(min_corner.x, x[i].x);
        min_corner.y = std::min(min_corner.y, x[i].y);
        min_corner.z = std::min(min_corner.z, x[i].z);
        max_corner.x = std::max(max_corner.x, x[i].x);
        max_corner.y = std::max(max_corner.y, x[i].y);
        max_corner.z = std::max(max_corner.z, x[i].z);
    }
}

void PointCloud::BuildLinkedLists(int n, const Vec3D* x, double R, bool periodic,
                                  const double* /*box*/, LinkedListData& grid) const
{
    ShapeGrid(*this, n, x, R, periodic, grid);
    const int num_cells = grid.nx * grid.ny * grid.nz;
    grid.cell_neighbours.assign(static_cast<std::size_t>(num_cells), std::vector<int>());
    if (periodic) {
        grid.cell_neighbours[0].push_back(0);
        return;
    }
    int cell = 0;
    for (int iz = 0; iz < grid.nz; ++iz)
        for (int iy = 0; iy < grid.ny; ++iy)
            for (int ix = 0; ix < grid.nx; ++ix, ++cell) {
                std::vector<int>& around = grid.cell_neighbours[cell];
                around.reserve(27);
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int jx = ix + dx, jy = iy + dy, jz = iz + dz;
                            if (jx < 0 || jy < 0 || jz < 0 || jx >= grid.nx || jy >= grid.ny ||
                                jz >= grid.nz)
                                continue;
                            around.push_back(grid.nx * (grid.ny * jz + jy) + jx);
                        }
            }
}

void PointCloud::AssignPointsToLists(int n, const Vec3D* x, double /*R*/, bool periodic,
                                     const double* /*box*/, LinkedListData& grid) const
{
    grid.cell_points.assign(grid.cell_neighbours.size(), std::vector<int>());
    grid.point_cells.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (int i = 0; i < n; ++i) {
        const int cell = periodic ? 0 : CellOf(x[i], grid);
        grid.point_cells[i] = cell;
        grid.cell_points[cell].push_back(i);
    }
}

}  // namespace ostrel
