#include "charmm/PointCloud.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <utility>
#include <vector>

#include "charmm/VectorUnit.h"
#include "geometry/CellGrid.h"
#include "sys/ComputationalResource.h"
#include "sys/RunStatus.h"

namespace ostrel {

namespace {

// Rows of the sorted table per unit of work (the points of whole cells, or a slice of a
// crowded cell), stored as one flat chunk.
const int TableChunkRows = 32;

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

// Cells per list radius along each axis: a pair within R spans at most this many cells more,
// and the cells searched around a point cover about 15.6 R^3 instead of 27 R^3.
const int CellsPerRadius = 2;

// The points sorted into cells of about half the list radius R (or coarser, within the cell
// limit); periodic lists put every point into one cell.
CellGrid SortIntoCells(int n, const Vec3D* x, double R, bool periodic)
{
    return CellGrid(n, x, R, CellGrid::EdgeFor(R, CellsPerRadius), PointCloud::MinCellLimit,
                    periodic);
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
int WithinPlain(const CellGrid& sorted, int p, int first, int last, double R2, bool periodic,
                const double* box, int* out)
{
    const double *X = sorted.X().data(), *Y = sorted.Y().data(), *Z = sorted.Z().data();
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
OSTREL_WIDE_UNIT int WithinWide(const CellGrid& sorted, int p,
                                                            int first, int last, double R2,
                                                            int* out)
{
    const double *X = sorted.X().data(), *Y = sorted.Y().data(), *Z = sorted.Z().data();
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
void CellRows(const CellGrid& sorted, int c, int first_row, int last_row, bool half,
              double R2, bool periodic, const double* box, RowScratch& scratch)
{
    sorted.StencilRanges(c, half, scratch.ranges);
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
std::vector<int> WorkBounds(const CellGrid& sorted)
{
    std::vector<int> bounds(1, 0);
    for (int c = 0; c < sorted.NumCells(); ++c) {
        const int start = sorted.CellStart(c), end = sorted.CellStart(c + 1);
        if (end - start >= 2 * TableChunkRows) {
            if (bounds.back() < start) bounds.push_back(start);
            for (int p = start + TableChunkRows; p < end; p += TableChunkRows) bounds.push_back(p);
            bounds.push_back(end);
        } else if (end - bounds.back() >= TableChunkRows) {
            bounds.push_back(end);
        }
    }
    const int n = sorted.CellStart(sorted.NumCells());
    if (bounds.back() < n) bounds.push_back(n);
    return bounds;
}

// Calls rows(c, first, last) for the points of each cell c within positions first .. last - 1.
template <typename Rows>
void ForCellsIn(const CellGrid& sorted, int first, int last, Rows rows)
{
    const std::vector<int>& starts = sorted.CellStarts();
    int c = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), first) -
                             starts.begin()) -
            1;
    for (int p = first; p < last; ++c) {
        const int end = std::min(last, starts[c + 1]);
        if (end > p) rows(c, p, end);
        p = std::max(p, end);
    }
}

// The pairs to leave out of a table, in sorted positions by row: row p's partners q < p,
// ascending, at partners[offsets[p] .. offsets[p + 1] - 1].
struct RowsLeftOut {
    std::vector<int> offsets, partners;
};

RowsLeftOut LeftOutByRow(int n, const std::vector<int>& rank,
                         const std::vector<std::pair<int, int> >& pairs)
{
    RowsLeftOut rows;
    rows.offsets.assign(static_cast<std::size_t>(n) + 1, 0);
    for (const std::pair<int, int>& pair : pairs)
        ++rows.offsets[std::max(rank[pair.first], rank[pair.second]) + 1];
    for (int p = 0; p < n; ++p) rows.offsets[p + 1] += rows.offsets[p];
    rows.partners.resize(pairs.size());
    std::vector<int> filled(rows.offsets.begin(), rows.offsets.end() - 1);
    for (const std::pair<int, int>& pair : pairs) {
        const int a = rank[pair.first], b = rank[pair.second];
        rows.partners[filled[std::max(a, b)]++] = std::min(a, b);
    }
    for (int p = 0; p < n; ++p)
        std::sort(rows.partners.begin() + rows.offsets[p],
                  rows.partners.begin() + rows.offsets[p + 1]);
    return rows;
}

// Appends the ascending positions [first, last) to out but those in [skip, skip_end), also
// ascending.
void AppendRowWithout(const int* first, const int* last, const int* skip, const int* skip_end,
                      std::vector<int>& out)
{
    for (; skip != skip_end; ++skip) {
        const int* hit = std::lower_bound(first, last, *skip);
        out.insert(out.end(), first, hit);
        first = hit != last && *hit == *skip ? hit + 1 : hit;
    }
    out.insert(out.end(), first, last);
}

}  // namespace

bool PointCloud::BuildDueInRegion(int n, const Vec3D* x, double skin, bool lists_empty,
                                  int& moved) const
{
    if (Stale(n, lists_empty)) return true;
    const double limit = 0.25 * skin * skin;
    const Vec3D* reference = reference_positions.data();
    // Each thread counts its share; the counts are summed into moved.
    const ComputationalResource::Share share = ComputationalResource::StaticShare(n);
    int own = 0;
#pragma omp simd reduction(+ : own)
    for (int i = share.first; i < share.last; ++i) {
        const double dx = x[i].x - reference[i].x;
        const double dy = x[i].y - reference[i].y;
        const double dz = x[i].z - reference[i].z;
        own += dx * dx + dy * dy + dz * dz <= limit ? 0 : 1;  // a non-finite move too
    }
#pragma omp atomic
    moved += own;
    // Every thread's count is in before any thread reads the sum.
#pragma omp barrier
    return moved > 0;
}

bool PointCloud::BuildDue(int n, const Vec3D* x, double skin, bool lists_empty) const
{
    if (Stale(n, lists_empty)) return true;
    int moved = 0;
#pragma omp parallel num_threads(ComputationalResource::TeamFor(n))
    BuildDueInRegion(n, x, skin, false, moved);
    return moved > 0;
}

void PointCloud::StartBuild(int n, const Vec3D* x)
{
    CheckCoordinates(n, x);
    reference_positions.assign(x, x + n);
}

void PointCloud::CheckCoordinates(int n, const Vec3D* x)
{
    for (int i = 0; i < n; ++i)
        if (!IsFinite(x[i]))
            RunStatus::ErrorTerminate("Cannot build neighbour lists: the coordinates of point "
                                      "\"%d\" are not finite numbers." OSTREL_AT,
                                      i + 1, OSTREL_HERE);
    int low, high;
    if (CellGrid::SpreadOverflows(n, x, low, high))
        RunStatus::ErrorTerminate("Cannot build neighbour lists: the distance of points \"%d\" "
                                  "and \"%d\" overflows a double." OSTREL_AT,
                                  low + 1, high + 1, OSTREL_HERE);
}

void PointCloud::UpdatePairLists(int n, const Vec3D* x, double cutoff, double skin,
                                 bool periodic, const double* box,
                                 std::vector<std::vector<int> >& lists)
{
    if (!BuildDue(n, x, skin, lists.empty())) return;
    StartBuild(n, x);
    const double R = cutoff + skin;
    const CellGrid sorted = SortIntoCells(n, x, R, periodic);
    const double R2 = R * R;
    lists.assign(static_cast<std::size_t>(std::max(n, 0)), std::vector<int>());
    const std::vector<int> bounds = WorkBounds(sorted);
    const int num_units = static_cast<int>(bounds.size()) - 1;
#pragma omp parallel num_threads(ComputationalResource::TeamFor(n))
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
                    const int i = sorted.Order()[first + r];
                    int lower = 0;
                    for (int k = scratch.offsets[r]; k < scratch.offsets[r + 1]; ++k)
                        lower += sorted.Order()[found[k]] < i ? 1 : 0;
                    std::vector<int>& list = lists[i];
                    list.reserve(static_cast<std::size_t>(lower));
                    for (int k = scratch.offsets[r]; k < scratch.offsets[r + 1]; ++k) {
                        const int j = sorted.Order()[found[k]];
                        if (j < i) list.push_back(j);
                    }
                    std::sort(list.begin(), list.end());
                }
            });
    }
}

bool PointCloud::UpdatePairTable(int n, const Vec3D* x, double cutoff, double skin,
                                 bool periodic, const double* box, NeighbourTable& table,
                                 const std::vector<std::pair<int, int> >& left_out)
{
    if (!BuildDue(n, x, skin, table.IsEmpty())) return false;
    BuildPairTable(n, x, cutoff, skin, periodic, box, table, left_out);
    return true;
}

void PointCloud::BuildPairTable(int n, const Vec3D* x, double cutoff, double skin,
                                bool periodic, const double* box, NeighbourTable& table,
                                const std::vector<std::pair<int, int> >& left_out)
{
    StartBuild(n, x);
    const double R = cutoff + skin;
    const CellGrid sorted = SortIntoCells(n, x, R, periodic);
    const double R2 = R * R;
    table.order = sorted.Order();
    table.rank.assign(static_cast<std::size_t>(n), 0);
    for (int p = 0; p < n; ++p) table.rank[table.order[p]] = p;
    const RowsLeftOut skipped = LeftOutByRow(n, table.rank, left_out);

    // One chunk per unit of work; row p takes the q < p of its cell's half stencil.
    const std::vector<int> bounds = WorkBounds(sorted);
    const int num_chunks = static_cast<int>(bounds.size()) - 1;
    table.chunks.assign(static_cast<std::size_t>(num_chunks), NeighbourTable::Chunk());
#pragma omp parallel num_threads(ComputationalResource::TeamFor(n))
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
                const int* found = scratch.found.data();
                const int* skip = skipped.partners.data();
                for (int r = 0; r < last - first; ++r) {
                    const int p = first + r;
                    AppendRowWithout(found + scratch.offsets[r], found + scratch.offsets[r + 1],
                                     skip + skipped.offsets[p], skip + skipped.offsets[p + 1],
                                     neighbours);
                    chunk.offsets.push_back(static_cast<int>(neighbours.size()));
                }
            });
            chunk.neighbours.assign(neighbours.begin(), neighbours.end());
        }
    }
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
    const CellGrid cells(n, x, R, R, MinCellLimit, periodic);
    grid.nx = cells.Nx();
    grid.ny = cells.Ny();
    grid.nz = cells.Nz();
    grid.min_corner = cells.MinCorner();
    grid.max_corner = cells.MaxCorner();
    grid.cell_edge = cells.Edge();
    grid.cell_neighbours.assign(static_cast<std::size_t>(cells.NumCells()), std::vector<int>());
    for (int c = 0; c < cells.NumCells(); ++c) {
        const int ix = c % grid.nx, iy = (c / grid.nx) % grid.ny, iz = c / (grid.nx * grid.ny);
        std::vector<int>& around = grid.cell_neighbours[c];
        around.reserve(27);
        for (int jz = std::max(iz - 1, 0); jz <= std::min(iz + 1, grid.nz - 1); ++jz)
            for (int jy = std::max(iy - 1, 0); jy <= std::min(iy + 1, grid.ny - 1); ++jy)
                for (int jx = std::max(ix - 1, 0); jx <= std::min(ix + 1, grid.nx - 1); ++jx)
                    around.push_back(grid.nx * (grid.ny * jz + jy) + jx);
    }
}

void PointCloud::AssignPointsToLists(int n, const Vec3D* x, double R, bool periodic,
                                     const double* /*box*/, LinkedListData& grid) const
{
    const CellGrid cells(n, x, R, R, MinCellLimit, periodic);
    grid.cell_points.assign(static_cast<std::size_t>(cells.NumCells()), std::vector<int>());
    grid.point_cells.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (int c = 0; c < cells.NumCells(); ++c)
        for (int s = cells.CellStart(c); s < cells.CellStart(c + 1); ++s) {
            grid.point_cells[cells.Order()[s]] = c;
            grid.cell_points[c].push_back(cells.Order()[s]);
        }
}

bool PointCloud::HasWideUnit()
{
    return VectorUnit::Active() == VectorUnit::AVX512;
}

}  // namespace ostrel
