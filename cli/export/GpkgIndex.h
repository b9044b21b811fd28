// The spatial index of a GeoPackage layer, packed at once.
//
// SQLite's R*Tree takes several microseconds for each row it inserts; a layer written in one go can
// have its tree packed instead (sorted into tiles, Sort-Tile-Recursive) and stored in the R*Tree's own
// tables, in the form SQLite reads and keeps up: node 1 the root, its first two bytes the depth of the
// tree, each node a two-byte count and cells of an 8-byte id and float bounds, big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli::exporting {

// An indexed row: its id and its bounds as SQLite keeps them, floats that hold the double bounds.
struct RTreeEntry {
    std::int64_t id = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// The entry of a point, rounded outwards as SQLite's R*Tree rounds the values it is given.
RTreeEntry PointEntry(std::int64_t id, double x, double y);

struct RTreeNode {
    std::int64_t number = 0; // 1 for the root
    std::int64_t parent = 0; // 0 for the root
    std::string data;        // nodeSize bytes
};

struct PackedRTree {
    std::vector<RTreeNode> nodes;                              // the root first
    std::vector<std::pair<std::int64_t, std::int64_t>> leafOf; // entry id, leaf node number
};

// The tree of the entries in nodes of nodeSize bytes (at least kMinNodeSize; at most 51 cells, as
// SQLite fills them). No entries give an empty root.
constexpr std::size_t kMinNodeSize = 4 + 2 * 24;
PackedRTree PackRTree(std::vector<RTreeEntry> entries, std::size_t nodeSize);

} // namespace cli::exporting
