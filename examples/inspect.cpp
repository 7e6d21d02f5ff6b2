// inspect.cpp: a list cell described by kiv-introspect.  The cell's head is an
// evaluated number and its tail a suspended computation, which the description leaves as it is:
// a box of the thunk, not its value.  Then a snapshot of the program's own stack, taken while a
// suspended computation is evaluated, decoded frame by frame.
// Build: g++ -std=c++20 inspect.cpp $(pkg-config --cflags --libs kiv-introspect)
#include <cstdio>
#include <string>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Stack.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
#include "kiv/kiv.hpp"

namespace Heap = Kiv::Exts::Heap;
namespace Closures = Kiv::Exts::Heap::Closures;
namespace Show = Kiv::Internal::Show;

// The rest of the list: [n], computed when it is demanded.
kiv::Ref rest(int64_t n) { return kiv::make_list({kiv::make_int(n)}); }

// The decoded stack as it is while this suspended computation runs.
kiv::Ref stack_here(int64_t) {
  kiv::Ref snapshot = Kiv::Internal::StackSnapshot::cloneMyStack(rts::World{});
  return Kiv::Exts::Stack::decodeStack(snapshot, rts::World{});
}

int main() {
  // 3 : <the rest, not computed yet>
  kiv::Ref cell = Kiv::Types::op_colon(kiv::make_int(3), kiv::suspend<rest>(int64_t{2}));

  // The description: the action runs now, the description is built when it is looked at.
  kiv::Ref closure = kiv::eval(Heap::getClosureDataFromHeapObject(cell, rts::World{}));
  std::string text = kiv::to_string(
      rts::apply(Show::show(Closures::Show_GenClosure(Closures::Show_Box)), closure));
  std::printf("%s\n", text.c_str());

  // Its second pointer is the tail: still a thunk, since describing evaluates nothing.
  kiv::RefVector pointers = kiv::to_vector(Closures::ptrArgs(closure));
  kiv::Ref tail = kiv::eval(Heap::getBoxedClosureData(pointers[1], rts::World{}));
  std::printf("the tail is a %s\n",
              kiv::con_index(tail) + 1 == Closures::ThunkClosure_con ? "thunk" : "value");

  // The stack: an update frame for the computation being evaluated, then the stop frame.
  kiv::Ref suspended = kiv::suspend<stack_here>(int64_t{0});
  kiv::Ref stack = kiv::eval(suspended);
  kiv::RefVector frames = kiv::to_vector(Closures::ssc_stack(stack));
  kiv::Ref show_frame = Closures::Show_GenStackFrame(Closures::Show_Box);
  for (kiv::Ref frame : frames) {
    std::string frame_text = kiv::to_string(rts::apply(Show::show(show_frame), frame));
    std::printf("frame: %s\n", frame_text.substr(0, frame_text.find(" {")).c_str());
  }
  bool update_first = frames.size() == 2 &&
                      kiv::con_index(frames[0]) + 1 == Closures::UpdateFrame_con &&
                      kiv::con_index(frames[1]) + 1 == Closures::StopFrame_con &&
                      kiv::to_int(Kiv::Exts::Stack::stackFrameSize(frames[0])) == 2;

  bool ok = kiv::to_string(Closures::name(closure)) == ":" && pointers.size() == 2 &&
            kiv::con_index(tail) + 1 == Closures::ThunkClosure_con && update_first;
  return ok ? 0 : 1;
}
