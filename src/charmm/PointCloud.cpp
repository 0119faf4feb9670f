#include "charmm/PointCloud.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <utility>
#include <vector>

#include "sys/RunStatus.h"

namespace ostrel {

namespace {

// Rows of the sorted table per unit of work (the points of whole cells, or a slice of a
// crowded cell), stored as one flat chunk.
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
// the given one, or coarser when it would give more cells than the limit for n points.
void ShapeGrid(const PointCloud& cloud, int n, const Vec3D* x, double edge_wanted,
               bool periodic, PointCloud::LinkedListData& grid)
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
    double edge = edge_wanted;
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

// Points sorted by the cells of a grid whose edge is a fraction of the list radius R (or
// coarser, within the cell limit), with their positions in that order. Cell (ix, iy, iz) has
// the index nx (ny iz + iy) + ix, so the cells of one x row are consecutive and so are their
// points.
struct SortedGrid {
    PointCloud::LinkedListData shape;  // counts, corners and edge
    int num_cells = 0;
    int reach = 1;                     // cells along an axis that a pair within R can span
    std::vector<int> cell_start;       // cell -> its first sorted position; one entry more
    std::vector<int> order;            // sorted position -> point
    std::vector<double> x, y, z;       // positions in sorted order
};

// Cells per list radius along each axis: a pair within R spans at most this many cells more,
// and the cells searched around a point cover about 15.6 R^3 instead of 27 R^3.
const int CellsPerRadius = 2;

SortedGrid SortIntoCells(const PointCloud& cloud, int n, const Vec3D* x, double R,
                         bool periodic)
{
    SortedGrid sorted;
    // A hair over R / CellsPerRadius, so that a pair at exactly R, whose cells rounding may
    // place one cell further apart, still lies within the reach.
    ShapeGrid(cloud, n, x, R / CellsPerRadius * (1.0 + 1e-9), periodic, sorted.shape);
    const PointCloud::LinkedListData& grid = sorted.shape;
    sorted.num_cells = grid.nx * grid.ny * grid.nz;
    const int widest = std::max(grid.nx, std::max(grid.ny, grid.nz));
    const double span = std::fabs(R) / grid.cell_edge;
    sorted.reach = span < widest ? static_cast<int>(span) + 1 : widest;

    // Counting sort by cell, stable in point index.
    std::vector<int> cell_of(static_cast<std::size_t>(std::max(n, 0)), 0);
    sorted.cell_start.assign(static_cast<std::size_t>(sorted.num_cells) + 1, 0);
    for (int i = 0; i < n; ++i) {
        cell_of[i] = periodic ? 0 : CellOf(x[i], grid);
        ++sorted.cell_start[cell_of[i] + 1];
    }
    for (int c = 0; c < sorted.num_cells; ++c) sorted.cell_start[c + 1] += sorted.cell_start[c];
    sorted.order.assign(cell_of.size(), 0);
    std::vector<int> next(sorted.cell_start.begin(), sorted.cell_start.end() - 1);
    for (int i = 0; i < n; ++i) sorted.order[next[cell_of[i]]++] = i;
    sorted.x.resize(cell_of.size());
    sorted.y.resize(cell_of.size());
    sorted.z.resize(cell_of.size());
    for (int p = 0; p < n; ++p) {
        const Vec3D& xp = x[sorted.order[p]];
        sorted.x[p] = xp.x;
        sorted.y[p] = xp.y;
        sorted.z[p] = xp.z;
    }
    return sorted;
}

// The runs of sorted positions that the stencil of cell c covers, ascending: for each pair of
// y and z offsets within the reach, the cells of the x row within the reach. With half set,
// only the cells up to c itself (the earlier points).
void StencilRanges(const SortedGrid& sorted, int c, bool half,
                   std::vector<std::pair<int, int> >& ranges)
{
    const PointCloud::LinkedListData& g = sorted.shape;
    const int k = sorted.reach;
    const int ix = c % g.nx, iy = (c / g.nx) % g.ny, iz = c / (g.nx * g.ny);
    ranges.clear();
    for (int jz = std::max(iz - k, 0); jz <= std::min(iz + (half ? 0 : k), g.nz - 1); ++jz)
        for (int jy = std::max(iy - k, 0); jy <= std::min(iy + k, g.ny - 1); ++jy) {
            const bool own_row = jz == iz && jy == iy;
            if (half && jz == iz && jy > iy) break;
            const int row = g.nx * (g.ny * jz + jy);
            const int lo = std::max(ix - k, 0);
            const int hi = std::min(half && own_row ? ix : ix + k, g.nx - 1);
            const int first = sorted.cell_start[row + lo], last = sorted.cell_start[row + hi + 1];
            if (first < last) ranges.emplace_back(first, last);
        }
}

// Per-thread scratch of CellRows.
struct RowScratch {
    std::vector<std::pair<int, int> > ranges;
    std::vector<int> offsets;  // row r of the cell: found[offsets[r] .. offsets[r + 1] - 1]
    std::vector<int> found;    // sorted positions
};

// The positions q in [first, last) whose point lies within R (R2 = R^2) of p, ascending, into
// out; returns their count. Plain form: squared distances of a block, then a branch-free
// compaction.
int WithinPlain(const SortedGrid& sorted, int p, int first, int last, double R2, bool periodic,
                const double* box, int* out)
{
    const double *X = sorted.x.data(), *Y = sorted.y.data(), *Z = sorted.z.data();
    const Vec3D xp(X[p], Y[p], Z[p]);
    int m = 0;
    for (int q = first; q < last; ++q) {
        out[m] = q;
        m += Distance2(xp, Vec3D(X[q], Y[q], Z[q]), periodic, box) <= R2 ? 1 : 0;
    }
    return m;
}

// The same for points without periodic images, eight at a time with the AVX-512 unit: the
// squared distance dx dx + dy dy + dz dz rounded as the plain form rounds it (no fused
// multiply-adds), the passing positions packed by a compress. Writes up to seven entries past
// the count.
__attribute__((target("avx512f,avx512vl"))) int WithinWide(const SortedGrid& sorted, int p,
                                                            int first, int last, double R2,
                                                            int* out)
{
    const double *X = sorted.x.data(), *Y = sorted.y.data(), *Z = sorted.z.data();
    const __m512d px = _mm512_set1_pd(X[p]), py = _mm512_set1_pd(Y[p]),
                  pz = _mm512_set1_pd(Z[p]), limit = _mm512_set1_pd(R2);
    __m256i index = _mm256_add_epi32(_mm256_set1_epi32(first),
                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    int m = 0;
    for (int q = first; q < last; q += 8) {
        const __mmask8 live = last - q >= 8 ? 0xFF : static_cast<__mmask8>((1u << (last - q)) - 1);
        const __m512d dx = _mm512_sub_pd(px, _mm512_maskz_loadu_pd(live, X + q));
        const __m512d dy = _mm512_sub_pd(py, _mm512_maskz_loadu_pd(live, Y + q));
        const __m512d dz = _mm512_sub_pd(pz, _mm512_maskz_loadu_pd(live, Z + q));
        const __m512d r2 = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
        const __mmask8 within = _mm512_mask_cmp_pd_mask(live, r2, limit, _CMP_LE_OQ);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + m),
                            _mm256_maskz_compress_epi32(within, index));
        m += __builtin_popcount(within);
        index = _mm256_add_epi32(index, eight);
    }
    return m;
}

// Rows first_row .. last_row - 1, points of cell c: for each, the sorted positions within R
// (R2 = R^2) of the cell's stencil (half: only the earlier positions, so that each pair stands
// once), ascending, into scratch.
void CellRows(const SortedGrid& sorted, int c, int first_row, int last_row, bool half,
              double R2, bool periodic, const double* box, RowScratch& scratch)
{
    StencilRanges(sorted, c, half, scratch.ranges);
    std::size_t candidates = 8;  // and the room a packed store may write past the count
    for (const std::pair<int, int>& range : scratch.ranges)
        candidates += static_cast<std::size_t>(range.second - range.first);
    scratch.offsets.assign(1, 0);
    const bool wide = !periodic && PointCloud::HasWideUnit();
    std::size_t m = 0;
    for (int p = first_row; p < last_row; ++p) {
        if (scratch.found.size() < m + candidates)
            scratch.found.resize(std::max(2 * scratch.found.size(), m + candidates));
        int* out = scratch.found.data() + m;
        for (const std::pair<int, int>& range : scratch.ranges) {
            const int last = half ? std::min(range.second, p) : range.second;
            if (range.first >= last) continue;
            out += wide ? WithinWide(sorted, p, range.first, last, R2, out)
                        : WithinPlain(sorted, p, range.first, last, R2, periodic, box, out);
        }
        m = static_cast<std::size_t>(out - scratch.found.data());
        scratch.offsets.push_back(static_cast<int>(m));
    }
}

// Units of work of a build: ranges of sorted positions, each the points of consecutive cells,
// at least TableChunkRows of them but for the last, or a slice of a crowded cell.
std::vector<int> WorkBounds(const SortedGrid& sorted)
{
    std::vector<int> bounds(1, 0);
    for (int c = 0; c < sorted.num_cells; ++c) {
        const int start = sorted.cell_start[c], end = sorted.cell_start[c + 1];
        if (end - start >= 2 * TableChunkRows) {
            if (bounds.back() < start) bounds.push_back(start);
            for (int p = start + TableChunkRows; p < end; p += TableChunkRows) bounds.push_back(p);
            bounds.push_back(end);
        } else if (end - bounds.back() >= TableChunkRows) {
            bounds.push_back(end);
        }
    }
    const int n = sorted.cell_start[sorted.num_cells];
    if (bounds.back() < n) bounds.push_back(n);
    return bounds;
}

// Calls rows(c, first, last) for the points of each cell c within positions first .. last - 1.
template <typename Rows>
void ForCellsIn(const SortedGrid& sorted, int first, int last, Rows rows)
{
    int c = static_cast<int>(std::upper_bound(sorted.cell_start.begin(), sorted.cell_start.end(),
                                              first) -
                             sorted.cell_start.begin()) -
            1;
    for (int p = first; p < last; ++c) {
        const int end = std::min(last, sorted.cell_start[c + 1]);
        if (end > p) rows(c, p, end);
        p = std::max(p, end);
    }
}

}  // namespace

bool PointCloud::StartBuild(int n, const Vec3D* x, double skin, bool lists_empty)
{
    bool rebuild = lists_empty || reference_positions.size() != static_cast<std::size_t>(n);
    if (!rebuild) {
        if (n < 1) return false;
        const double limit = 0.25 * skin * skin;
        const Vec3D* reference = reference_positions.data();
        int moved = 0;
#pragma omp simd reduction(+ : moved)
        for (int i = 0; i < n; ++i) {
            const double dx = x[i].x - reference[i].x;
            const double dy = x[i].y - reference[i].y;
            const double dz = x[i].z - reference[i].z;
            moved += dx * dx + dy * dy + dz * dz <= limit ? 0 : 1;  // a non-finite move too
        }
        if (moved == 0) return false;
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
    const SortedGrid sorted = SortIntoCells(*this, n, x, R, periodic);
    const double R2 = R * R;
    lists.assign(static_cast<std::size_t>(std::max(n, 0)), std::vector<int>());
    const std::vector<int> bounds = WorkBounds(sorted);
    const int num_units = static_cast<int>(bounds.size()) - 1;
#pragma omp parallel
    {
        RowScratch scratch;
#pragma omp for schedule(dynamic, 1)
        for (int u = 0; u < num_units; ++u)
            ForCellsIn(sorted, bounds[u], bounds[u + 1], [&](int c, int first, int last) {
                CellRows(sorted, c, first, last, false, R2, periodic, box, scratch);
                const int* found = scratch.found.data();
                for (int r = 0; r < last - first; ++r) {
                    // Every listed point of the cell's full stencil; the list keeps the lower
                    // ones.
                    const int i = sorted.order[first + r];
                    int lower = 0;
                    for (int k = scratch.offsets[r]; k < scratch.offsets[r + 1]; ++k)
                        lower += sorted.order[found[k]] < i ? 1 : 0;
                    std::vector<int>& list = lists[i];
                    list.reserve(static_cast<std::size_t>(lower));
                    for (int k = scratch.offsets[r]; k < scratch.offsets[r + 1]; ++k) {
                        const int j = sorted.order[found[k]];
                        if (j < i) list.push_back(j);
                    }
                    std::sort(list.begin(), list.end());
                }
            });
    }
}

bool PointCloud::UpdatePairTable(int n, const Vec3D* x, double cutoff, double skin,
                                 bool periodic, const double* box, NeighbourTable& table)
{
    if (!StartBuild(n, x, skin, table.IsEmpty())) return false;
    const double R = cutoff + skin;
    const SortedGrid sorted = SortIntoCells(*this, n, x, R, periodic);
    const double R2 = R * R;
    table.order = sorted.order;
    table.rank.assign(static_cast<std::size_t>(n), 0);
    for (int p = 0; p < n; ++p) table.rank[table.order[p]] = p;

    // One chunk per unit of work; row p takes the q < p of its cell's half stencil.
    const std::vector<int> bounds = WorkBounds(sorted);
    const int num_chunks = static_cast<int>(bounds.size()) - 1;
    table.chunks.assign(static_cast<std::size_t>(num_chunks), NeighbourTable::Chunk());
#pragma omp parallel
    {
        RowScratch scratch;
        std::vector<int> neighbours;
#pragma omp for schedule(dynamic, 1)
        for (int u = 0; u < num_chunks; ++u) {
            NeighbourTable::Chunk& chunk = table.chunks[u];
            chunk.first_row = bounds[u];
            chunk.offsets.assign(1, 0);
            chunk.offsets.reserve(static_cast<std::size_t>(bounds[u + 1] - bounds[u]) + 1);
            neighbours.clear();
            ForCellsIn(sorted, bounds[u], bounds[u + 1], [&](int c, int first, int last) {
                CellRows(sorted, c, first, last, true, R2, periodic, box, scratch);
                const int base = static_cast<int>(neighbours.size());
                neighbours.insert(neighbours.end(), scratch.found.begin(),
                                  scratch.found.begin() + scratch.offsets.back());
                for (int r = 1; r <= last - first; ++r)
                    chunk.offsets.push_back(base + scratch.offsets[r]);
            });
            chunk.neighbours.assign(neighbours.begin(), neighbours.end());
        }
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

bool PointCloud::HasWideUnit()
{
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return wide;
}

}  // namespace ostrel
