#include "mesh/HalfEdge.h"

#include "mesh/Vertex.h"

std::vector<HalfEdge> isolated;
