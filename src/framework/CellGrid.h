#ifndef OSTREL_FRAMEWORK_CELLGRID_H
#define OSTREL_FRAMEWORK_CELLGRID_H

#include <vector>

#include "geometry/Vec3D.h"

namespace ostrel {

// Points sorted into cubic cells, to find the points near a position without testing all of
// them. Every point closer than the reach to a position lies in the 27 cells around it.
// Points with non-finite coordinates are left out.
class CellGrid {
public:
    CellGrid(const std::vector<Vec3D>& points, double reach);

    // Calls visit(index) for every point in the cells around p; visit returns true to stop.
    // Returns true when a visit stopped the walk.
    template <class Visit>
    bool VisitNear(const Vec3D& p, Visit visit) const
    {
        int c[3];
        if (!CellOf(p, c)) return false;
        for (int i = c[0] - 1; i <= c[0] + 1; ++i)
            for (int j = c[1] - 1; j <= c[1] + 1; ++j)
                for (int k = c[2] - 1; k <= c[2] + 1; ++k) {
                    if (i < 0 || j < 0 || k < 0 || i >= dims[0] || j >= dims[1] || k >= dims[2])
                        continue;
                    const long cell = (static_cast<long>(i) * dims[1] + j) * dims[2] + k;
                    for (long n = first[cell]; n < first[cell + 1]; ++n)
                        if (visit(order[n])) return true;
                }
        return false;
    }

private:
    bool CellOf(const Vec3D& p, int c[3]) const;

    double origin[3];
    double size;
    int dims[3];
    std::vector<long> first;  // first[cell] .. first[cell + 1] - 1 index order
    std::vector<int> order;   // point indices sorted by cell
};

}  // namespace ostrel

#endif
