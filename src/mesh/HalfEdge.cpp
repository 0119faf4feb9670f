#include "mesh/HalfEdge.h"
