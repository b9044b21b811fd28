#include "GpkgIndex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace cli::exporting {

namespace {

constexpr std::size_t kCellBytes = 8 + 4 * 4;
constexpr std::size_t kMaxCells = 51; // SQLite's limit, whatever the node size

// The float at or below d, and the one at or above it, as SQLite's R*Tree rounds a value it is given
// (a relative step of 2^-23 where the nearest float is on the wrong side), so that the index is the
// one SQLite would build; beyond float's range the infinity on that side, the largest float on the
// other.
constexpr double kTowardsZero = 1.0 - 1.0 / 8388608.0;
constexpr double kAwayFromZero = 1.0 + 1.0 / 8388608.0;
float ToFloat(double d) {
    if (d > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}
float Down(double d) {
    if (d > FLT_MAX)
        return FLT_MAX;
    float f = ToFloat(d);
    if (f > d)
        f = ToFloat(d * (d < 0 ? kAwayFromZero : kTowardsZero));
    return f;
}
float Up(double d) {
    if (d < -FLT_MAX)
        return -FLT_MAX;
    float f = ToFloat(d);
    if (f < d)
        f = ToFloat(d * (d < 0 ? kTowardsZero : kAwayFromZero));
    return f;
}

struct Box {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    void Add(const Box& other) {
        minX = std::min(minX, other.minX);
        maxX = std::max(maxX, other.maxX);
        minY = std::min(minY, other.minY);
        maxY = std::max(maxY, other.maxY);
    }
    double CentreX() const { return (static_cast<double>(minX) + maxX) / 2; }
    double CentreY() const { return (static_cast<double>(minY) + maxY) / 2; }
};

// A cell: an entry's id in a leaf, the index of a node of the level below in an inner node.
struct Cell {
    std::int64_t id = 0;
    Box box;
};

struct Node {
    std::vector<Cell> cells;
    Box box;
    std::int64_t number = 0, parent = 0;
};

// Sort-Tile-Recursive: vertical slices by the centres' x, each cut by y into nodes of capacity cells.
std::vector<Node> Tile(std::vector<Cell>& cells, std::size_t capacity) {
    const std::size_t nodes = (cells.size() + capacity - 1) / capacity;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    const std::size_t perSlice = (nodes + slices - 1) / slices * capacity;
    // The ids break ties, so that the tree is the same on every system.
    auto byX = [](const Cell& a, const Cell& b) {
        const double ax = a.box.CentreX(), bx = b.box.CentreX();
        return ax != bx ? ax < bx : a.id < b.id;
    };
    auto byY = [](const Cell& a, const Cell& b) {
        const double ay = a.box.CentreY(), by = b.box.CentreY();
        return ay != by ? ay < by : a.id < b.id;
    };
    std::sort(cells.begin(), cells.end(), byX);
    std::vector<Node> level;
    level.reserve(nodes);
    for (std::size_t slice = 0; slice < cells.size(); slice += perSlice) {
        const std::size_t sliceEnd = std::min(cells.size(), slice + perSlice);
        std::sort(cells.begin() + static_cast<std::ptrdiff_t>(slice),
                  cells.begin() + static_cast<std::ptrdiff_t>(sliceEnd), byY);
        for (std::size_t start = slice; start < sliceEnd; start += capacity) {
            Node node;
            node.cells.assign(cells.begin() + static_cast<std::ptrdiff_t>(start),
                              cells.begin() +
                                  static_cast<std::ptrdiff_t>(std::min(sliceEnd, start + capacity)));
            node.box = node.cells.front().box;
            for (const Cell& cell : node.cells)
                node.box.Add(cell.box);
            level.push_back(std::move(node));
        }
    }
    return level;
}

void PutBig(std::string& data, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        data[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
}
void PutFloat(std::string& data, std::size_t at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutBig(data, at, bits, 4);
}

} // namespace

RTreeEntry PointEntry(std::int64_t id, double x, double y) { return {id, Down(x), Up(x), Down(y), Up(y)}; }

PackedRTree PackRTree(std::vector<RTreeEntry> entries, std::size_t nodeSize) {
    const std::size_t capacity = std::max<std::size_t>(2, std::min(kMaxCells, (nodeSize - 4) / kCellBytes));
    // levels[0] the leaves, levels.back() the root alone.
    std::vector<std::vector<Node>> levels;
    {
        std::vector<Cell> cells;
        cells.reserve(entries.size());
        for (const RTreeEntry& entry : entries)
            cells.push_back({entry.id, {entry.minX, entry.maxX, entry.minY, entry.maxY}});
        entries = {};
        levels.push_back(cells.empty() ? std::vector<Node>(1) : Tile(cells, capacity));
    }
    while (levels.back().size() > 1) {
        std::vector<Cell> cells;
        cells.reserve(levels.back().size());
        for (std::size_t i = 0; i < levels.back().size(); ++i)
            cells.push_back({static_cast<std::int64_t>(i), levels.back()[i].box});
        levels.push_back(Tile(cells, capacity));
    }

    // Numbered from the root down; an inner cell's id becomes its child's number.
    std::int64_t next = 1;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        for (Node& node : *level)
            node.number = next++;
    for (std::size_t depth = levels.size() - 1; depth > 0; --depth)
        for (Node& node : levels[depth])
            for (Cell& cell : node.cells) {
                Node& child = levels[depth - 1][static_cast<std::size_t>(cell.id)];
                child.parent = node.number;
                cell.id = child.number;
            }

    PackedRTree tree;
    tree.nodes.reserve(static_cast<std::size_t>(next - 1));
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        for (Node& node : *level) {
            RTreeNode out;
            out.number = node.number;
            out.parent = node.parent;
            out.data.assign(nodeSize, '\0');
            if (node.number == 1)
                PutBig(out.data, 0, levels.size() - 1, 2);
            PutBig(out.data, 2, node.cells.size(), 2);
            std::size_t at = 4;
            for (const Cell& cell : node.cells) {
                PutBig(out.data, at, static_cast<std::uint64_t>(cell.id), 8);
                PutFloat(out.data, at + 8, cell.box.minX);
                PutFloat(out.data, at + 12, cell.box.maxX);
                PutFloat(out.data, at + 16, cell.box.minY);
                PutFloat(out.data, at + 20, cell.box.maxY);
                at += kCellBytes;
            }
            if (level == levels.rend() - 1)
                for (const Cell& cell : node.cells)
                    tree.leafOf.emplace_back(cell.id, node.number);
            tree.nodes.push_back(std::move(out));
            node.cells = {};
        }
    return tree;
}

} // namespace cli::exporting
