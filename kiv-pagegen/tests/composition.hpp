// Random compositions of one-cell tables side by side and one on top of another, the box each
// cell stands for, and the check of laid-out rows against them by the placement rule of HTML
// tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace composition {

// A node: a cell (leaf number), or a join of two nodes, with its width and height; `opaque` and
// `suspended` say how the test wraps it when it builds the table.
struct Shape {
  enum Kind { kLeaf, kBeside, kAbove } kind = kLeaf;
  int leaf = 0;
  int left = -1, right = -1;
  int64_t width = 1, height = 1;
  bool opaque = false, suspended = false;
};

// A cell of laid-out rows: its leaf number and its spans.
struct Cell {
  int64_t leaf, colspan, rowspan;
};
using Rows = std::vector<std::vector<Cell>>;

struct Box {
  int64_t x, y, w, h;
  bool operator==(const Box&) const = default;
};

struct Composition {
  std::vector<Shape> nodes;
  int root = 0;
  int cells = 0;

  Composition(std::mt19937& rng, int n) : cells(n) {
    int next_leaf = 0;
    root = grow(rng, n, next_leaf);
  }

  int grow(std::mt19937& rng, int n, int& next_leaf) {
    Shape s;
    if (n == 1) {
      s.leaf = next_leaf++;
    } else {
      int left_cells = std::uniform_int_distribution<int>(1, n - 1)(rng);
      s.kind = rng() % 2 ? Shape::kBeside : Shape::kAbove;
      s.left = grow(rng, left_cells, next_leaf);
      s.right = grow(rng, n - left_cells, next_leaf);
      const Shape &l = nodes[size_t(s.left)], &r = nodes[size_t(s.right)];
      s.width = s.kind == Shape::kBeside ? l.width + r.width : std::max(l.width, r.width);
      s.height = s.kind == Shape::kAbove ? l.height + r.height : std::max(l.height, r.height);
    }
    s.opaque = rng() % 10 == 0;
    s.suspended = rng() % 4 == 0;
    nodes.push_back(s);
    return int(nodes.size()) - 1;
  }

  // The box of each leaf when node i fills `box`: the left part of a beside takes no extra
  // columns and the upper part of an above no extra rows, so the other part and the cells on the
  // shorter or narrower part's edge take them.
  void place(int i, Box box, std::vector<Box>& out) const {
    const Shape& s = nodes[size_t(i)];
    if (s.kind == Shape::kLeaf) {
      out[size_t(s.leaf)] = box;
    } else if (s.kind == Shape::kBeside) {
      int64_t lw = nodes[size_t(s.left)].width;
      place(s.left, {box.x, box.y, lw, box.h}, out);
      place(s.right, {box.x + lw, box.y, box.w - lw, box.h}, out);
    } else {
      int64_t uh = nodes[size_t(s.left)].height;
      place(s.left, {box.x, box.y, box.w, uh}, out);
      place(s.right, {box.x, box.y + uh, box.w, box.h - uh}, out);
    }
  }

  // Reads the rows with the placement rule of HTML tables (each cell on the next position of its
  // row that no cell of an earlier row covers) and compares: "" when the cells tile the grid
  // exactly once, every span is at least 1 and every cell lies in its box; else the first fault.
  std::string check(const Rows& rows) const {
    const Shape& top = nodes[size_t(root)];
    std::vector<Box> expected(size_t(cells), Box{}), got(size_t(cells), Box{-1, -1, 0, 0});
    place(root, {0, 0, top.width, top.height}, expected);
    if (int64_t(rows.size()) != top.height)
      return std::to_string(rows.size()) + " rows for a height of " + std::to_string(top.height);
    std::vector<std::vector<int>> grid(size_t(top.height), std::vector<int>(size_t(top.width), 0));
    for (int64_t y = 0; y < top.height; ++y) {
      int64_t x = 0;
      for (const Cell& c : rows[size_t(y)]) {
        std::string cell = "cell " + std::to_string(c.leaf);
        if (c.leaf < 0 || c.leaf >= cells || got[size_t(c.leaf)].x != -1)
          return cell + " unknown or twice";
        if (c.colspan < 1 || c.rowspan < 1) return cell + ": a span below 1";
        while (x < top.width && grid[size_t(y)][size_t(x)] != 0) ++x;
        if (x + c.colspan > top.width || y + c.rowspan > top.height)
          return cell + " beyond the grid";
        got[size_t(c.leaf)] = {x, y, c.colspan, c.rowspan};
        if (!(got[size_t(c.leaf)] == expected[size_t(c.leaf)])) return cell + " out of place";
        for (int64_t i = y; i < y + c.rowspan; ++i)
          for (int64_t j = x; j < x + c.colspan; ++j)
            if (grid[size_t(i)][size_t(j)]++ != 0) return cell + " overlaps another";
        x += c.colspan;
      }
    }
    for (const auto& row : grid)
      for (int n : row)
        if (n != 1) return "the grid is not covered";
    return "";
  }
};

}  // namespace composition
