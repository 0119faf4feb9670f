#include "mesh/Edge.h"

#include "mesh/Vertex.h"

double Edge::length() const
{
    return (he->vertex->position - he->flip->vertex->position).norm();
}
