// Helpers of the heap inspector's tests: decoding, reading descriptions back, and catching.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/kiv.hpp"

namespace support {

using rts::Ref;
using rts::World;
namespace Heap = Kiv::Exts::Heap;
namespace Closures = Kiv::Exts::Heap::Closures;
namespace InfoTableTypes = Kiv::Exts::Heap::InfoTable::Types;
namespace Show = Kiv::Internal::Show;

/// The description of x's heap object, evaluated.
inline Ref decode(Ref x) { return rts::eval(Heap::getClosureDataFromHeapObject(x, World{})); }

/// The reference a box holds.
inline Ref unbox(Ref box) { return rts::field(rts::eval(box).obj(), 0); }
/// The references of a list of boxes.
inline std::vector<rts::Word> box_list(Ref boxes) {
  std::vector<rts::Word> out;
  kiv::RefVector v = kiv::to_vector(boxes);
  for (Ref b : v) out.push_back(unbox(b).bits);
  return out;
}
/// A box of a sized number (W8#, W16#, W32#, I64#, W64#) as a number.
template <class T>
T number(Ref box) {
  return rts::narrow_field<T>(rts::eval(box).obj(), 0);
}
/// The constructor of a value, counted from 1.
inline unsigned con(Ref x) { return rts::con_number(rts::eval(x)); }
/// The closure type of an info table, by number.
inline unsigned tipe(Ref itbl) { return con(InfoTableTypes::tipe(itbl)) - 1; }

/// The text of a value by its Show record, at precedence `prec`.
inline std::string show(Ref record, Ref x, int64_t prec = 0) {
  return kiv::to_string(
      rts::apply(Show::showsPrec(record), kiv::make_int(prec), x, Kiv::Types::Nil));
}
inline std::string show_closure(Ref c, int64_t prec = 0) {
  return show(Closures::Show_GenClosure(Closures::Show_Box), c, prec);
}

/// The text of the language exception f raises, or "" when it raises none.
inline std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const kiv::LangException& e) {
    return e.what();
  }
  return "";
}

}  // namespace support
