#include "mesh/Vertex.h"
