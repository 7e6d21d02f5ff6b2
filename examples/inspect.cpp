// inspect.cpp: a list cell described as the heap inspector sees it.  The cell's head is an
// evaluated number and its tail a suspended computation, which the description leaves as it is:
// a box of the thunk, not its value.
// Build: g++ -std=c++20 inspect.cpp $(pkg-config --cflags --libs kiv-introspect)
#include <cstdio>
#include <string>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/kiv.hpp"

namespace H = Kiv::Exts::Heap;
namespace C = Kiv::Exts::Heap::Closures;
namespace S = Kiv::Internal::Show;

// The rest of the list: [n], computed when it is demanded.
kiv::Ref rest(int64_t n) { return kiv::make_list({kiv::make_int(n)}); }

int main() {
  // 3 : <the rest, not computed yet>
  kiv::Ref cell = Kiv::Types::op_colon(kiv::make_int(3), kiv::suspend<rest>(int64_t{2}));

  // The description: the action runs now, the description is built when it is looked at.
  kiv::Ref closure = kiv::eval(H::getClosureDataFromHeapObject(cell, rts::World{}));
  std::string text = kiv::to_string(rts::apply(S::show(C::Show_GenClosure(C::Show_Box)), closure));
  std::printf("%s\n", text.c_str());

  // Its second pointer is the tail: still a thunk, since describing evaluates nothing.
  kiv::RefVector pointers = kiv::to_vector(C::ptrArgs(closure));
  kiv::Ref tail = kiv::eval(H::getBoxedClosureData(pointers[1], rts::World{}));
  std::printf("the tail is a %s\n",
              kiv::con_index(tail) + 1 == C::ThunkClosure_con ? "thunk" : "value");
  bool ok = kiv::to_string(C::name(closure)) == ":" && pointers.size() == 2 &&
            kiv::con_index(tail) + 1 == C::ThunkClosure_con;
  return ok ? 0 : 1;
}
