#include "geometry/Vec3D.h"
