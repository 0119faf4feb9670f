#ifndef OSTREL_CHARMM_NEIGHBOURTABLE_H
#define OSTREL_CHARMM_NEIGHBOURTABLE_H

#include <cstddef>
#include <vector>

namespace ostrel {

// Verlet lists over points put in a spatial order (points of one cell next to each other), kept
// as flat arrays with row offsets in chunks of consecutive rows. Row p holds, in sorted
// positions and ascending, every q < p within the list radius (but pairs the builder was told to
// leave out), so each pair stands once.
class NeighbourTable {
public:
    // Rows first_row .. first_row + offsets.size() - 2; row first_row + k holds
    // neighbours[offsets[k] .. offsets[k + 1] - 1].
    struct Chunk {
        int first_row;
        std::vector<int> offsets;
        std::vector<int> neighbours;
    };

    NeighbourTable() {}
    ~NeighbourTable() {}

    bool IsEmpty() const { return chunks.empty(); }
    void Clear();
    std::size_t CountPairs() const;

    std::vector<int> order;  // sorted position -> point index
    std::vector<int> rank;   // point index -> sorted position
    std::vector<Chunk> chunks;
};

}  // namespace ostrel

#endif
