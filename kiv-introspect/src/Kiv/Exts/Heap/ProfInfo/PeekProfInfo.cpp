// Modules Kiv.Exts.Heap.ProfInfo.PeekProfInfo_ProfilingDisabled and _ProfilingEnabled: the readers
// of cost-centre records (Note [Reading the cost-centre graph]).
#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo.hpp"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "Kiv/Exts/Heap/Messages.hpp"
#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo_ProfilingEnabled.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingDisabled {

using rts::Ref;

Ref peekStgTSOProfInfo(Ref, Ref, rts::World) { return Kiv::Internal::Base::Nothing; }
Ref peekTopCCS(Ref, rts::World) { return Kiv::Internal::Base::Nothing; }
constinit const Ref peekStgTSOProfInfo_closure = RTS_FUN(peekStgTSOProfInfo);
constinit const Ref peekTopCCS_closure = RTS_FUN(peekTopCCS);

}  // namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingDisabled

namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled {

using rts::Ref;
using rts::Word;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;
namespace ProfInfoTypes = Kiv::Exts::Heap::ProfInfo::Types;

namespace {

template <class T>
T load(Word address, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const void*>(address + offset), sizeof v);
  return v;
}

// The user error of a zero where the format requires an address; `field` is a literal.
[[noreturn]] void null_address(const char* field) {
  namespace Derived = Kiv::Internal::Derived;
  Ref message = Derived::text(field, Derived::text(Messages::kNullAddress, KT::Nil));
  Kiv::Internal::IO::Exception::ioError(Kiv::Internal::Stack::emptyCallStack,
                                        Kiv::Internal::IO::Exception::userError(message),
                                        rts::World{});
  __builtin_unreachable();
}

Ref maybe(Ref x) { return x.null() ? KB::Nothing : KB::Just(x); }

/*
 * One reading.  The cache and both in-progress sets live in memory the collector scans; a cache
 * entry holds null while its cost centre is being read.
 */
class Reading {
 public:
  // peekCostCentreStack: the stack at a, or null (Nothing) for 0 and for a stack on the path.
  Ref stack(Word a) {
    if (a == 0 || on_path_.count(a) != 0) return Ref{0};
    return rts::with_stack_room([&] { return read_stack(a); });
  }

 private:
  Ref read_stack(Word a) {
    Ref id = KT::I_h(load<int64_t>(a, 0));
    Ref cc = cost_centre(load<Word>(a, 8), "ccs_cc");
    on_path_.insert(a);
    Ref prev = maybe(stack(load<Word>(a, 16)));
    Ref table = maybe(entry(load<Word>(a, 24)));
    Ref root = maybe(stack(load<Word>(a, 32)));
    on_path_.erase(a);
    Word c[7];
    std::memcpy(c, reinterpret_cast<const void*>(a + 40), sizeof c);
    return ProfInfoTypes::CostCentreStack(id, cc, prev, table, root, KT::W_h(c[0]), KI::W64_h(c[1]),
                                          KT::W_h(c[2]), KT::W_h(c[3]), KI::W64_h(c[4]),
                                          KI::W64_h(c[5]), KT::W_h(c[6]));
  }

  // peekIndexTable: the entry at e and the rest of its table, null for 0 and for an entry whose
  // chain of next entries came back to it.
  Ref entry(Word e) {
    if (e == 0 || entries_.count(e) != 0) return Ref{0};
    return rts::with_stack_room([&] {
      Ref cc = cost_centre(load<Word>(e, 0), "it_cc");
      entries_.insert(e);
      Ref ccs = maybe(stack(load<Word>(e, 8)));
      Ref next = maybe(entry(load<Word>(e, 16)));
      entries_.erase(e);
      Ref back = KT::box_bool(load<int32_t>(e, 24) != 0);
      return ProfInfoTypes::IndexTable(cc, ccs, next, back);
    });
  }

  // peekCostCentre: from the cache, or read and cached.  Null only for a link that returns to a
  // cost centre being read.
  Ref cost_centre(Word p, const char* field) {
    if (p == 0) null_address(field);
    auto found = cache_.find(p);
    if (found != cache_.end()) return found->second;
    return rts::with_stack_room([&] {
      cache_.emplace(p, Ref{0});  // in progress
      Ref id = KT::I_h(load<int64_t>(p, 0));
      Ref label = string(load<Word>(p, 8), "cc_label");
      Ref module = string(load<Word>(p, 16), "cc_module");
      Word srcloc_at = load<Word>(p, 24);
      Ref srcloc = srcloc_at == 0 ? KB::Nothing : KB::Just(string(srcloc_at, "cc_srcloc"));
      Ref mem = KI::W64_h(load<uint64_t>(p, 32));
      Ref ticks = KT::W_h(load<uint64_t>(p, 40));
      Ref caf = KT::box_bool(load<int32_t>(p, 48) != 0);
      Word link_at = load<Word>(p, 56);
      Ref link = link_at == 0 ? KB::Nothing : maybe(cost_centre(link_at, "cc_link"));
      Ref cc = ProfInfoTypes::CostCentre(id, label, module, srcloc, mem, ticks, caf, link);
      cache_[p] = cc;
      return cc;
    });
  }

  // A NUL-terminated string in the process's foreign encoding, fetched anew for each.
  static Ref string(Word at, const char* field) {
    if (at == 0) null_address(field);
    Ref encoding = Kiv::Internal::IO::Encoding::getForeignEncoding(rts::World{});
    return Kiv::Internal::Foreign::peekCString(encoding, KI::Ptr(reinterpret_cast<rts::Addr>(at)),
                                               rts::World{});
  }

  using Cache = std::unordered_map<Word, Ref, std::hash<Word>, std::equal_to<Word>,
                                   rts::TracedAllocator<std::pair<const Word, Ref>>>;
  Cache cache_;
  std::unordered_set<Word> on_path_;  // the stacks on the path being read
  std::unordered_set<Word> entries_;
};

Word address(Ref ptr) { return reinterpret_cast<Word>(KI::Ptr_field<0>(rts::eval(ptr))); }

}  // namespace

Ref peekStgTSOProfInfo(Ref decode, Ref tso, rts::World) {
  Word a = load<Word>(address(tso), 152);
  Ref r = rts::apply(decode, KI::Ptr(reinterpret_cast<rts::Addr>(a)), rts::World{});
  return KB::Just(r);  // a thread's profiling record is its optional cost-centre stack itself
}

Ref peekTopCCS(Ref ptr, rts::World) {
  Word a = address(ptr);
  if (a == 0) return KB::Nothing;
  Reading reading;
  return maybe(reading.stack(a));
}

constinit const Ref peekStgTSOProfInfo_closure = RTS_FUN(peekStgTSOProfInfo);
constinit const Ref peekTopCCS_closure = RTS_FUN(peekTopCCS);

}  // namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled
