// Stable pointers: a table that keeps its values alive, indexed by the pointers handed out.
#include "rts/stable.hpp"

#include <mutex>
#include <vector>

#include "rts/gc.hpp"
#include "rts/prim.hpp"

namespace rts {

namespace {

/*
 * Stable pointer p is entry p - 1 of the table (0 is no stable pointer).  Freed entries are reused.
 * The table is never destroyed: other threads may still use it while the process exits.
 */
struct StableTable {
  std::mutex mutex;
  RefVector entries;
  std::vector<size_t> free;
};

StableTable& table() {
  static auto* t = new StableTable;
  return *t;
}

}  // namespace

Word make_stable_ptr(Ref value) {
  StableTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.free.empty()) {
    size_t i = t.free.back();
    t.free.pop_back();
    t.entries[i] = value;
    return i + 1;
  }
  t.entries.push_back(value);
  return t.entries.size();
}

Ref deref_stable_ptr(Word p) {
  StableTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (p == 0 || p > t.entries.size() || t.entries[p - 1].null())
    panic("dereferencing a stable pointer that is not in use");
  return t.entries[p - 1];
}

void free_stable_ptr(Word p) {
  StableTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (p == 0 || p > t.entries.size() || t.entries[p - 1].null())
    panic("freeing a stable pointer that is not in use");
  t.entries[p - 1] = Ref{0};
  t.free.push_back(p - 1);
}

}  // namespace rts

namespace rts::prim {

StablePtr makeStablePtr_h(Ref value, World) { return make_stable_ptr(value); }
Ref deRefStablePtr_h(StablePtr p, World) { return deref_stable_ptr(p); }

}  // namespace rts::prim
