// Module Trace.Tally.Reflect (Note [Live tick counters]).
#include "Trace/Tally/Reflect.hpp"

#include <cstring>
#include <vector>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Trace/Tally/Support.hpp"
#include "kiv/kiv.hpp"
#include "rts/tally.hpp"

namespace Trace::Tally::Reflect {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Integer = Kiv::Num::Integer;

KIV_CALL_SITE(update_failed, "error", "kiv-tally", "Trace.Tally.Reflect",
              "libraries/kiv-tally/Trace/Tally/Reflect", 93, 14, 93, 19);

namespace {

// Walks the runtime's chain of tally modules from hs_tally_rootModule, then conses them from the
// back, so the list keeps the chain's order; a module whose name is null gets its name by decoding
// "" instead.
Ref module_info_list() {
  std::vector<const rts::TallyModule*> records;
  for (const rts::TallyModule* m = hs_tally_rootModule(); m != nullptr; m = m->next)
    records.push_back(m);
  Ref out = KT::Nil;
  for (size_t i = records.size(); i-- > 0;) {
    const rts::TallyModule* m = records[i];
    Ref name = Kiv::Internal::IO::Encoding::decode_fs(m->name ? m->name : "");
    Ref info =
        ModuleInfo(name, m->boxes, Util::make_hash(m->hash), reinterpret_cast<rts::Addr>(m->ticks));
    out = KT::op_colon(info, out);
  }
  return out;
}

// The fields of one ModuleInfo, unpacked; ticks is the runtime's array of `boxes` counters,
// recovered from the address stored in the record.
struct Module {
  Ref name;
  uint32_t boxes, hash;
  uint64_t* ticks;
};
Module module_of(Ref info) {
  const rts::Obj* o = rts::eval(info).obj();
  return {ModuleInfo_field<0>(o), ModuleInfo_field<1>(o), Util::hash_value(ModuleInfo_field<2>(o)),
          const_cast<uint64_t*>(reinterpret_cast<const uint64_t*>(ModuleInfo_field<3>(o)))};
}

// Counters are loaded and stored with relaxed atomics, so each word read or written while ticks
// run is whole, with no ordering against other memory.
uint64_t load(const uint64_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void store(uint64_t* p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

[[noreturn]] void update_failed() {
  support::raise_error(update_failed_stack, Kiv::CString::lit("updateTix failed"));
}

// Whether two strings have the same characters, compared until the first difference.
bool same_string(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  for (;; a = rts::eval(KT::op_colon_field<1>(a)), b = rts::eval(KT::op_colon_field<1>(b))) {
    // A pair of lists is equal only when both end at once; a cons against an end gives differing
    // tags and so false.
    if (a.tag() != KT::op_colon_con || b.tag() != KT::op_colon_con) return a.tag() == b.tag();
    char32_t x = KT::unbox_char(KT::op_colon_field<0>(a));
    if (x != KT::unbox_char(KT::op_colon_field<0>(b))) return false;
  }
}

// The elements of a list, at most `limit` + 1 of them (enough to tell it is too long).
void elements(Ref xs, size_t limit, rts::RefVector& out) {
  // The loop stops once out holds limit + 1 elements, so callers compare out.size() with the count
  // they need: with limit 3, a list of 5 yields 4 elements and is seen as too long without walking
  // the rest.
  out.clear();
  for (xs = rts::eval(xs); xs.tag() == KT::op_colon_con && out.size() <= limit;
       xs = rts::eval(KT::op_colon_field<1>(xs)))
    out.push_back(KT::op_colon_field<0>(xs));
}

}  // namespace

// The module list is built by module_info_list when modInfo is first evaluated, and examineTix,
// clearTix and updateTix all walk that one list.
constinit rts::StaticThunk modInfo_closure = rts::static_thunk<module_info_list>();
constinit const Ref modInfo = RTS_UNTAGGED(modInfo_closure);

Ref examineTix(rts::World) {
  kiv::ListBuilder modules;
  std::vector<uint64_t> counts;
  for (Ref l = rts::eval(modInfo); l.tag() == KT::op_colon_con;
       l = rts::eval(KT::op_colon_field<1>(l))) {
    Module m = module_of(KT::op_colon_field<0>(l));
    counts.resize(m.boxes);
    // Each module's counters are copied into counts first, and the Integers are made from that
    // copy.
    for (size_t i = m.boxes; i-- > 0;) counts[i] = load(m.ticks + i);
    kiv::ListBuilder ticks;
    for (uint64_t c : counts) ticks.push(Integer::integerFromWord_h(c));
    modules.push(Tix::TixModule(m.name, Util::make_hash(m.hash), KT::box_int(int64_t(m.boxes)),
                                ticks.finish()));
  }
  return Tix::Tix(modules.finish());
}

Ref clearTix(rts::World) {
  for (Ref l = rts::eval(modInfo); l.tag() == KT::op_colon_con;
       l = rts::eval(KT::op_colon_field<1>(l))) {
    Module m = module_of(KT::op_colon_field<0>(l));
    for (uint32_t i = 0; i < m.boxes; ++i) store(m.ticks + i, 0);
  }
  return Kiv::Tuple::Unit;
}

Ref updateTix(Ref tix, rts::World) {
  rts::RefVector infos, given, ticks;
  elements(modInfo, SIZE_MAX - 1, infos);
  // The given modules are read at most one past the number of runtime modules, so any count
  // mismatch fails here.
  elements(Tix::Tix_field<0>(rts::eval(tix)), infos.size(), given);
  if (given.size() != infos.size()) update_failed();
  // Every check and every tick first; nothing is written before all of them are through.
  std::vector<std::vector<uint64_t>> values(infos.size());
  for (size_t k = 0; k < infos.size(); ++k) {
    Module m = module_of(infos[k]);
    const rts::Obj* tm = rts::eval(given[k]).obj();
    // The Tix modules must come in the same order as modInfo: each is matched by position, and its
    // name, box count, hash and tick count must all agree, else updateTix fails.
    if (!same_string(Tix::TixModule_field<0>(tm), m.name)) update_failed();
    if (KT::unbox_int(Tix::TixModule_field<2>(tm)) != int64_t(m.boxes)) update_failed();
    if (Util::hash_value(Tix::TixModule_field<1>(tm)) != m.hash) update_failed();
    elements(Tix::TixModule_field<3>(tm), m.boxes, ticks);
    if (ticks.size() != m.boxes) update_failed();
    values[k].reserve(m.boxes);
    // Each tick is turned into a 64-bit word by integerToWord64_h before anything is stored.
    for (Ref t : ticks) values[k].push_back(Integer::integerToWord64_h(rts::eval(t)));
  }
  for (size_t k = 0; k < infos.size(); ++k) {
    Module m = module_of(infos[k]);
    // Reached only when every module passed the checks above, so a failed update leaves all
    // counters unchanged.
    for (uint32_t i = 0; i < m.boxes; ++i) store(m.ticks + i, values[k][i]);
  }
  return Kiv::Tuple::Unit;
}

constinit const Ref examineTix_closure = RTS_FUN(examineTix);
constinit const Ref clearTix_closure = RTS_FUN(clearTix);
constinit const Ref updateTix_closure = RTS_FUN(updateTix);

}  // namespace Trace::Tally::Reflect
