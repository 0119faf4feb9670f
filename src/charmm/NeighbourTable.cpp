#include "charmm/NeighbourTable.h"

namespace ostrel {

void NeighbourTable::Clear()
{
    std::vector<int>().swap(order);
    std::vector<int>().swap(rank);
    std::vector<Chunk>().swap(chunks);
}

std::size_t NeighbourTable::CountPairs() const
{
    std::size_t pairs = 0;
    for (const Chunk& chunk : chunks) pairs += chunk.neighbours.size();
    return pairs;
}

}  // namespace ostrel
