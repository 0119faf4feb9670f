#include "framework/CellGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

bool IsFinite(const Vec3D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double Component(const Vec3D& p, int k)
{
    return k == 0 ? p.x : (k == 1 ? p.y : p.z);
}

}  // namespace

CellGrid::CellGrid(const std::vector<Vec3D>& points, double reach)
    : origin{0.0, 0.0, 0.0}, size(1.0), dims{1, 1, 1}
{
    double lo[3], hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::max());
    std::fill(hi, hi + 3, std::numeric_limits<double>::lowest());
    std::size_t count = 0;
    for (const Vec3D& p : points) {
        if (!IsFinite(p)) continue;
        ++count;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], Component(p, k));
            hi[k] = std::max(hi[k], Component(p, k));
        }
    }
    // Cells a little wider than the reach, so rounding never hides a near point; grown when
    // needed so that there are not many more cells than points.
    size = std::isfinite(reach) && reach > 0.0 ? reach * 1.001 + 1e-9 : 0.0;
    if (count > 0) {
        double extent[3];
        for (int k = 0; k < 3; ++k) extent[k] = hi[k] - lo[k];
        const double limit = 8.0 * static_cast<double>(count) + 64.0;
        double largest = std::max(extent[0], std::max(extent[1], extent[2]));
        if (!(size > 0.0) || !std::isfinite(largest / size)) size = std::max(largest, 1.0);
        for (;;) {
            double cells = 1.0;
            for (int k = 0; k < 3; ++k) cells *= std::floor(extent[k] / size) + 1.0;
            if (cells <= limit) break;
            size *= 1.5;
        }
        for (int k = 0; k < 3; ++k) {
            origin[k] = lo[k];
            dims[k] = static_cast<int>(std::floor(extent[k] / size)) + 1;
        }
    }
    const long num_cells = static_cast<long>(dims[0]) * dims[1] * dims[2];
    std::vector<long> cell_of(points.size(), -1);
    first.assign(static_cast<std::size_t>(num_cells) + 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        int c[3];
        if (!IsFinite(points[i]) || !CellOf(points[i], c)) continue;
        cell_of[i] = (static_cast<long>(c[0]) * dims[1] + c[1]) * dims[2] + c[2];
        ++first[cell_of[i] + 1];
    }
    for (long cell = 0; cell < num_cells; ++cell) first[cell + 1] += first[cell];
    order.assign(count, 0);
    std::vector<long> fill(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (cell_of[i] >= 0) order[fill[cell_of[i]]++] = static_cast<int>(i);
}

bool CellGrid::CellOf(const Vec3D& p, int c[3]) const
{
    for (int k = 0; k < 3; ++k) {
        double x = std::floor((Component(p, k) - origin[k]) / size);
        if (!std::isfinite(x)) return false;
        // Positions outside the grid are clamped one cell beyond it, so they see its border.
        x = std::max(-1.0, std::min(x, static_cast<double>(dims[k])));
        c[k] = static_cast<int>(x);
    }
    return true;
}

}  // namespace ostrel
