#ifndef OSTREL_GEOMETRY_VEC3D_H
#define OSTREL_GEOMETRY_VEC3D_H

#include <cmath>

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

// Component-wise arithmetic. Every operation works on x, y and z in that order, exactly as the
// formula written out per component would.
inline Vec3D operator+(const Vec3D& a, const Vec3D& b)
{
    return Vec3D(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vec3D operator-(const Vec3D& a, const Vec3D& b)
{
    return Vec3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vec3D operator-(const Vec3D& a) { return Vec3D(-a.x, -a.y, -a.z); }
inline Vec3D operator*(double s, const Vec3D& a) { return Vec3D(s * a.x, s * a.y, s * a.z); }
inline Vec3D operator*(const Vec3D& a, double s) { return Vec3D(a.x * s, a.y * s, a.z * s); }
// One division per vector: the reciprocal scales all three components.
inline Vec3D operator/(const Vec3D& a, double s)
{
    const double inv = 1.0 / s;
    return Vec3D(a.x * inv, a.y * inv, a.z * inv);
}
inline Vec3D& operator+=(Vec3D& a, const Vec3D& b)
{
    a.x += b.x, a.y += b.y, a.z += b.z;
    return a;
}
inline Vec3D& operator-=(Vec3D& a, const Vec3D& b)
{
    a.x -= b.x, a.y -= b.y, a.z -= b.z;
    return a;
}

inline double Dot(const Vec3D& a, const Vec3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3D Cross(const Vec3D& a, const Vec3D& b)
{
    return Vec3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// sqrt(x x + y y + z z).
inline double Norm(const Vec3D& a) { return std::sqrt(Dot(a, a)); }

// |a - b|^2, summed over x, y, z in that order.
inline double SquaredDistance(const Vec3D& a, const Vec3D& b) { return Dot(a - b, a - b); }

inline bool IsFinite(const Vec3D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Half away from zero, as the nearest-image rule rounds; values just below one half round to 0.
inline double RoundHalfAway(double t)
{
    return std::trunc(t + std::copysign(0.49999999999999994, t));
}

}  // namespace ostrel

#endif
