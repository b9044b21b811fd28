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

// A cell is an entry: an entry's id and bounds in a leaf, the index of a node of the level below and
// its bounds in an inner node.
using Cell = RTreeEntry;

void Add(Cell& box, const Cell& other) {
    box.minX = std::min(box.minX, other.minX);
    box.maxX = std::max(box.maxX, other.maxX);
    box.minY = std::min(box.minY, other.minY);
    box.maxY = std::max(box.maxY, other.maxY);
}

// A node: its cells, a range of its level's, and their bounds.
struct Node {
    std::size_t begin = 0, end = 0;
    Cell box;
};

struct Level {
    std::vector<Cell> cells; // in the order of the nodes
    std::vector<Node> nodes;
};

// Sort-Tile-Recursive: vertical slices by the centres' x, each cut by y into nodes of capacity
// cells. The cells are sorted where they are.
Level Tile(std::vector<Cell> cells, std::size_t capacity) {
    Level level;
    level.cells = std::move(cells);
    std::vector<Cell>& all = level.cells;
    const std::size_t nodes = (all.size() + capacity - 1) / capacity;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(nodes))));
    const std::size_t perSlice = (nodes + slices - 1) / slices * capacity;
    // Twice the centres; the ids break ties, so that the tree is the same on every system.
    auto byX = [](const Cell& a, const Cell& b) {
        const double ax = static_cast<double>(a.minX) + a.maxX, bx = static_cast<double>(b.minX) + b.maxX;
        return ax != bx ? ax < bx : a.id < b.id;
    };
    auto byY = [](const Cell& a, const Cell& b) {
        const double ay = static_cast<double>(a.minY) + a.maxY, by = static_cast<double>(b.minY) + b.maxY;
        return ay != by ? ay < by : a.id < b.id;
    };
    std::sort(all.begin(), all.end(), byX);
    level.nodes.reserve(nodes);
    for (std::size_t slice = 0; slice < all.size(); slice += perSlice) {
        const std::size_t sliceEnd = std::min(all.size(), slice + perSlice);
        std::sort(all.begin() + static_cast<std::ptrdiff_t>(slice),
                  all.begin() + static_cast<std::ptrdiff_t>(sliceEnd), byY);
        for (std::size_t start = slice; start < sliceEnd; start += capacity) {
            Node node;
            node.begin = start;
            node.end = std::min(sliceEnd, start + capacity);
            node.box = all[start];
            for (std::size_t i = start; i < node.end; ++i)
                Add(node.box, all[i]);
            level.nodes.push_back(node);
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
    std::vector<Level> levels;
    if (entries.empty()) {
        levels.emplace_back();
        levels.back().nodes.emplace_back();
    } else {
        levels.push_back(Tile(std::move(entries), capacity));
    }
    while (levels.back().nodes.size() > 1) {
        std::vector<Cell> cells;
        cells.reserve(levels.back().nodes.size());
        for (std::size_t i = 0; i < levels.back().nodes.size(); ++i) {
            Cell cell = levels.back().nodes[i].box;
            cell.id = static_cast<std::int64_t>(i);
            cells.push_back(cell);
        }
        levels.push_back(Tile(std::move(cells), capacity));
    }

    // Numbered from the root down, each level in its order: a node's number is its level's first
    // one and its place there; an inner cell's id becomes its child's number.
    std::vector<std::int64_t> first(levels.size());
    std::int64_t next = 1;
    for (std::size_t depth = levels.size(); depth-- > 0;) {
        first[depth] = next;
        next += static_cast<std::int64_t>(levels[depth].nodes.size());
    }

    PackedRTree tree;
    tree.nodes.reserve(static_cast<std::size_t>(next - 1));
    std::vector<std::int64_t> parents; // of the level being written
    for (std::size_t depth = levels.size(); depth-- > 0;) {
        const Level& level = levels[depth];
        std::vector<std::int64_t> childParents(depth > 0 ? levels[depth - 1].nodes.size() : 0);
        for (std::size_t n = 0; n < level.nodes.size(); ++n) {
            const Node& node = level.nodes[n];
            RTreeNode out;
            out.number = first[depth] + static_cast<std::int64_t>(n);
            out.parent = parents.empty() ? 0 : parents[n];
            out.data.assign(nodeSize, '\0');
            if (out.number == 1)
                PutBig(out.data, 0, levels.size() - 1, 2);
            PutBig(out.data, 2, node.end - node.begin, 2);
            std::size_t at = 4;
            for (std::size_t i = node.begin; i < node.end; ++i) {
                const Cell& cell = level.cells[i];
                std::int64_t id = cell.id;
                if (depth > 0) {
                    childParents[static_cast<std::size_t>(id)] = out.number;
                    id += first[depth - 1];
                } else {
                    tree.leafOf.emplace_back(id, out.number);
                }
                PutBig(out.data, at, static_cast<std::uint64_t>(id), 8);
                PutFloat(out.data, at + 8, cell.minX);
                PutFloat(out.data, at + 12, cell.maxX);
                PutFloat(out.data, at + 16, cell.minY);
                PutFloat(out.data, at + 20, cell.maxY);
                at += kCellBytes;
            }
            tree.nodes.push_back(std::move(out));
        }
        parents = std::move(childParents);
        levels[depth] = {};
    }
    return tree;
}

} // namespace cli::exporting
