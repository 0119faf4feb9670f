#ifndef OSTREL_GEOMETRY_VEC3D_H
#define OSTREL_GEOMETRY_VEC3D_H

namespace ostrel {

// A point, velocity or gradient in three dimensions (Angstrom for coordinates).
class Vec3D {
public:
    Vec3D() : x(0.0), y(0.0), z(0.0) {}
    Vec3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    Vec3D(const Vec3D& other) = default;
    Vec3D& operator=(const Vec3D& other) = default;
    ~Vec3D() {}

    double x;
    double y;
    double z;
};

// |a - b|^2, summed over x, y, z in that order.
inline double SquaredDistance(const Vec3D& a, const Vec3D& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace ostrel

#endif
