// Modules Kiv.Exts.Heap.InfoTable and Kiv.Exts.Heap.InfoTableProf: the standard record of an info
// table decoded into a value and encoded from one, in the plain and the profiling layout.
#include "Kiv/Exts/Heap/InfoTable.hpp"

#include <cstring>

#include "Kiv/Exts/Heap/ClosureTypes.hpp"
#include "Kiv/Exts/Heap/InfoTableProf.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Exts::Heap::InfoTable {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace KI = Kiv::Internal::Types;

namespace detail {

namespace {
// The value is copied byte-wise, so p need not be aligned. It is read in host byte order.
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t unbox32(Ref box) { return KI::W32_h_field<0>(rts::eval(box)); }
}  // namespace

// The four 32-bit fields lie back to back from record + offset. entry and code are always Nothing,
// since neither is read.
Ref peek_at(const uint8_t* record, size_t offset) {
  const uint8_t* p = record + offset;
  uint32_t ptrs = u32(p), nptrs = u32(p + 4), type = u32(p + 8), srt = u32(p + 12);
  using Kiv::Internal::Types::W32_h;
  return Types::StgInfoTable(KB::Nothing, W32_h(ptrs), W32_h(nptrs),
                             ClosureTypes::closure_type_of(type), W32_h(srt), KB::Nothing);
}

void poke_at(uint8_t* record, size_t offset, Ref itbl) {
  // The record is evaluated once, and each field is evaluated as it is written.
  Ref t = rts::eval(itbl);
  uint8_t* p = record + offset;
  put_u32(p, unbox32(Types::StgInfoTable_field_ptrs(t)));
  put_u32(p + 4, unbox32(Types::StgInfoTable_field_nptrs(t)));
  // tipe is evaluated and turned back into its number by ClosureType_mirror.
  put_u32(p + 8, ClosureTypes::ClosureType_mirror(rts::eval(Types::StgInfoTable_field_tipe(t))));
  put_u32(p + 12, unbox32(Types::StgInfoTable_field_srtlen(t)));
  Ref code = rts::eval(Types::StgInfoTable_field_code(t));
  // When code is Nothing, only the 16 bytes of the four fields are written.
  if (rts::con_number(code) == KB::Nothing_con) return;
  Ref either = rts::eval(KB::Just_field<0>(code));
  // The constructor is tested once: Left means a list of bytes, and Right means a list of 32-bit
  // words.
  bool bytes = rts::con_number(either) == KB::Left_con;
  uint8_t* out = p + 16;
  // The loop evaluates each tail and stops at the first value that is not a cons, which is the end
  // of the list.
  for (Ref l = rts::eval(bytes ? KB::Left_field<0>(either) : KB::Right_field<0>(either));
       rts::con_number(l) == Kiv::Types::op_colon_con;
       l = rts::eval(Kiv::Types::op_colon_field<1>(l))) {
    Ref x = rts::eval(Kiv::Types::op_colon_field<0>(l));
    // Bytes advance out by 1 and words by 4. For example, Right [a, b] writes bytes 16 to 23 past
    // p.
    if (bytes) {
      *out++ = KI::W8_h_field<0>(x);
    } else {
      put_u32(out, KI::W32_h_field<0>(x));
      out += 4;
    }
  }
}

}  // namespace detail

namespace {
// The memory a Ptr names, which pokeItbl writes.
uint8_t* address(Ref ptr) {
  // Ptr_field gives a const pointer, and the const is cast away so that pokeItbl can write through
  // it.
  return const_cast<uint8_t*>(Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr)));
}
}  // namespace

// In the plain layout, the fields start at the given address.
Ref peekItbl(Ref ptr, rts::World) { return detail::peek_at(address(ptr), 0); }
Ref pokeItbl(Ref ptr, Ref itbl, rts::World) {
  detail::poke_at(address(ptr), 0, itbl);
  // The action returns unit once every write is done.
  return Tuple::Unit;
}
constinit const Ref peekItbl_closure = RTS_FUN(peekItbl);
constinit const Ref pokeItbl_closure = RTS_FUN(pokeItbl);

}  // namespace Kiv::Exts::Heap::InfoTable

namespace Kiv::Exts::Heap::InfoTableProf {

using rts::Ref;
namespace InfoTable = Kiv::Exts::Heap::InfoTable;

namespace {
// This is a count of bytes. The two profiling words come first, so the fields start at 16 and the
// code at 32.
constexpr size_t kProfilingWords = 16;
// The memory a Ptr names, which pokeItbl writes.
uint8_t* address(Ref ptr) {
  return const_cast<uint8_t*>(Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr)));
}
}  // namespace

Ref peekItbl(Ref ptr, rts::World) {
  return InfoTable::detail::peek_at(address(ptr), kProfilingWords);
}
Ref pokeItbl(Ref ptr, Ref itbl, rts::World) {
  // Only the offset differs from the plain pokeItbl.
  InfoTable::detail::poke_at(address(ptr), kProfilingWords, itbl);
  return Tuple::Unit;
}
constinit const Ref peekItbl_closure = RTS_FUN(peekItbl);
constinit const Ref pokeItbl_closure = RTS_FUN(pokeItbl);

}  // namespace Kiv::Exts::Heap::InfoTableProf
