// Stable names: one name object per live heap object, found through a table of hidden addresses.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include <gc/gc.h>

#include <mutex>
#include <unordered_map>

#include "rts/eval.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"
#include "rts/stable.hpp"

namespace rts {

namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
constinit const PlainInfoTable stable_name_table = {{0, 1, PRIM, 0}, {nullptr}};

/*
 * The table maps an object's hidden address to its name.  The entry's link is a disappearing link
 * to the object, cleared by the collector when the object dies; an entry whose link is clear is
 * stale (its address may already hold another object) and is replaced or swept.  Neither the key
 * nor the link keeps the object alive; the entry keeps the name alive, which holds only its number.
 */
constexpr Word kStaticLink = 1;

struct NameEntry {
  Word link;
  Ref name;
};
using Table = std::unordered_map<Word, NameEntry, std::hash<Word>, std::equal_to<Word>,
                                 TracedAllocator<std::pair<const Word, NameEntry>>>;

struct Names {
  std::mutex mutex;
  Table table;
  int64_t next = 1;
  size_t sweep_at = 1024;
};

Names& names() {
  static auto* n = new Names;
  return *n;
}

void sweep(Names& n) {
  for (auto it = n.table.begin(); it != n.table.end();) {
    if (it->second.link == 0) {
      it = n.table.erase(it);
    } else {
      ++it;
    }
  }
  n.sweep_at = std::max<size_t>(1024, 2 * n.table.size());
}

}  // namespace

Ref make_stable_name(Ref value) {
  Obj* o = value.obj();
  for (;;) {  // a thunk's name is its value's
    uint32_t type = o->info_acquire()->type();
    if (type != IND && type != IND_STATIC) break;
    o = Ref{thunk_aux(o).load(std::memory_order_acquire)}.obj();
  }
  void* base = GC_base(o);
  Names& n = names();
  std::lock_guard<std::mutex> lock(n.mutex);
  NameEntry& e = n.table[GC_HIDE_POINTER(o)];
  if (!e.name.null() && e.link != 0) return e.name;  // a clear link: the address holds a new object
  Obj* sn = alloc_atomic(kHeaderWords + 1);
  payload(sn)[0] = Word(n.next++);
  sn->info.store(&stable_name_table.info, std::memory_order_release);
  e.name = Ref::make(sn, 0);
  if (base != nullptr) {
    e.link = GC_HIDE_POINTER(o);
    GC_general_register_disappearing_link(reinterpret_cast<void**>(&e.link), base);
  } else {
    e.link = kStaticLink;  // static data never dies
  }
  Ref name = e.name;
  if (n.table.size() >= n.sweep_at) sweep(n);
  return name;
}

}  // namespace rts

namespace rts::prim {

Ref makeStableName_h(Ref value, World) { return make_stable_name(value); }

}  // namespace rts::prim
