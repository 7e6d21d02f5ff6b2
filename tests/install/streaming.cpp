// streaming.cpp: the library's consumers walk a list produced as they walk it in constant space,
// whatever the layout of the stack they run on.  Built against an installed kiv as a program
// would be (g++ -O2, pkg-config) and run by `check_install.sh streaming` in many fresh processes.
//
//   streaming [--poison] [--shift=BYTES] [--cells=N] [--bound-mib=N] [--seed=N] CONSUMER/SHAPE...
//
// Each CONSUMER/SHAPE is one cell of the table: a consumer of the library given a list of
// --cells elements (600,000 by default) made on demand by a producer of that shape, with the live
// heap sampled as the list is produced.  A cell passes when the live heap, during the walk and
// once the consumer has returned, never exceeds its value before the cell by more than the
// consumer's result and --bound-mib (16 by default); a list held whole is several times that.
// The cells run in the order given, or shuffled by --seed.  --shift moves every frame below the
// program's by that many bytes; --poison fills the dead stack below the program's frame with
// copies of the list's head before each consumer is called, as stale words of earlier calls
// would.  A cell that exceeds the bound reports which words of the stack, registers and static
// data held one of the list's first objects, and in which frames; the exit status is the number
// of such cells.
#include <alloca.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Data/Array/Base/Generic.hpp"
#include "Data/Array/Base/Mutable.hpp"
#include "Data/Array/Base/Unboxed.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Strict.hpp"
#include "kiv/kiv.hpp"
#include "rts/live_heap.hpp"
#include "rts/referrers.hpp"

namespace {

namespace A = Data::Array::Base;
namespace F = Kiv::Internal::Foldable;
namespace H = Text::XHtml;
namespace I = Kiv::Num::Integer;
namespace IO = Kiv::Internal::IO::Handle;
namespace KT = Kiv::Types;
using kiv::Ref;

int64_t cells = 600'000;
int64_t sample_every = 1 << 15;
size_t bound = size_t(16) << 20;

// The cell that runs: its list's first objects (the suspensions and the cells they become),
// complemented so that these words hold nothing, and the largest live heap seen while its list is
// produced.
constexpr int64_t kWatched = 1024;
uintptr_t hidden[2 * kWatched];
rts::LiveHeapPeak peak;
size_t baseline = 0;  // the live heap before the cell
size_t allowed = 0;   // the most the live heap may reach during the cell
// The words that held the head when the live heap first went past the bound during the walk,
// shown if the cell fails (the consumer's own result may account for what was seen).
std::string held_by;
bool looked = false;

// Which words of the stack and of static data hold one of the list's first objects, and where.
void look(const char* when) {
  held_by = "  " + std::string(when) + ", words holding the list's first objects:\n";
  for (int64_t i = 0; i < 2 * kWatched; i++) {
    if (hidden[i] == 0) continue;
    for (const rts::Referrer& r : rts::referrers(Ref{~hidden[i]}))
      held_by += (i % 2 ? "  cell " : "  suspension ") + std::to_string(i / 2) + ": " +
                 rts::describe(r) + "\n";
  }
}

// ---- Producers ----------------------------------------------------------------------------------

enum Shape { kHash, kTable, kHelper, kMask, kArith, kSpill, kShapes };
const char* const shape_names[] = {"hash", "table", "helper", "mask", "arith", "spill"};

constexpr int64_t kTable16[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
[[gnu::noinline]] int64_t helper(int64_t k) { return (k * 7 + k / 3) & 255; }

// The key of element k, in 0..255: an inline hash, an inline table lookup, a call of a helper
// that is not inlined, a mask, and big-number arithmetic of kiv-arith.  The shape "spill" is the
// mask, and its producer leaves a suspension it made in its frame (below).
template <Shape S>
int64_t key(int64_t k) {
  if constexpr (S == kHash) return int64_t((uint64_t(k) * 2654435761u) >> 13) & 255;
  if constexpr (S == kTable) return kTable16[k & 15] * 17 & 255;
  if constexpr (S == kHelper) return helper(k);
  if constexpr (S == kMask || S == kSpill) return k & 255;
  if constexpr (S == kArith)
    return I::integerToInt_h(
        I::integerRem(I::integerMul(I::integerFromInt64_h(k), I::integerFromInt64_h(k + 1)),
                      I::integerFromInt64_h(256)));
}

// What the list holds: (key, 1) pairs, keys, letters, or letters and line feeds (with the table
// lookup, never a line feed: the whole text is one line).
enum Kind { kPairs, kInts, kChars, kLines };

// The producer of shape "spill" writes the suspension it made into slots of its frame on a path
// it takes once, early, as compiled code keeps a value across a slow path and on no other: the
// next evaluations, at the same depth, build their frames around those words.
template <Shape S, Kind K>
Ref produce(int64_t k, int64_t n) {
  [[maybe_unused]] volatile uintptr_t slots[S == kSpill ? 8 : 1];
  if (k == n) return KT::Nil;
  if (k % sample_every == 0 && k > 0) {
    peak.sample();
    if (peak.peak() > allowed && !looked) {
      looked = true;
      look(("at element " + std::to_string(k)).c_str());
    }
  }
  int64_t v = key<S>(k);
  Ref head;
  if constexpr (K == kPairs) head = Kiv::Tuple::Tuple2(KT::box_int(v), KT::box_int(1));
  if constexpr (K == kInts) head = KT::box_int(v);
  if constexpr (K == kChars) head = kiv::make_char(char32_t('a' + v % 26));
  if constexpr (K == kLines) head = kiv::make_char(v % 40 == 0 ? U'\n' : char32_t('a' + v % 26));
  Ref next = kiv::suspend<produce<S, K>>(k + 1, n);
  if constexpr (S == kSpill)
    if (k == 100)
      for (volatile uintptr_t& w : slots) w = next.bits;
  Ref cell = KT::op_colon(head, next);
  if (k < kWatched) {
    hidden[2 * k + 1] = ~cell.bits;
    if (k + 1 < kWatched) hidden[2 * k + 2] = ~next.bits;
  }
  return cell;
}

template <Shape S, Kind K>
[[gnu::noinline]] Ref made() {
  Ref xs = kiv::suspend<produce<S, K>>(int64_t{0}, cells);
  std::fill(std::begin(hidden), std::end(hidden), uintptr_t{0});
  hidden[0] = ~xs.bits;
  return xs;
}
template <Shape S>
Ref made_of(Kind k) {
  switch (k) {
    case kPairs:
      return made<S, kPairs>();
    case kInts:
      return made<S, kInts>();
    case kChars:
      return made<S, kChars>();
    default:
      return made<S, kLines>();
  }
}
Ref made_by(Shape s, Kind k) {
  switch (s) {
    case kHash:
      return made_of<kHash>(k);
    case kTable:
      return made_of<kTable>(k);
    case kHelper:
      return made_of<kHelper>(k);
    case kMask:
      return made_of<kMask>(k);
    case kArith:
      return made_of<kArith>(k);
    default:
      return made_of<kSpill>(k);
  }
}

// The dead stack below the calling frame filled with x, up to 32 KiB down.
[[gnu::always_inline]] inline Ref poisoned(Ref x) {
  asm volatile(
      "lea -32768(%%rsp), %%rdi\n"
      "1: mov %0, (%%rdi)\n"
      "add $8, %%rdi\n"
      "cmp %%rsp, %%rdi\n"
      "jb 1b"
      :
      : "r"(x.bits)
      : "rdi", "memory", "cc");
  return x;
}

// ---- Consumers ----------------------------------------------------------------------------------

enum Consumer {
  kAccumArray,
  kListArray,
  kArray,
  kFoldl,
  kLength,
  kPutStr,
  kPutStrApplied,
  kRender,
  kLinesCount,
  kNewListArrayIOU,
  kNewListArrayIO,
  kListArrayST,
  kArrayUArrayST,
  kAccumArrayUArrayST,
  kConsumers
};
const char* const consumer_names[] = {"accumArray",
                                      "listArray",
                                      "array",
                                      "foldl_p",
                                      "length",
                                      "hPutStr",
                                      "hPutStr-applied",
                                      "renderHtml",
                                      "lines",
                                      "newListArray-IOU",
                                      "newListArray-IO",
                                      "listArrayST",
                                      "unsafeArrayUArray",
                                      "unsafeAccumArrayUArray"};
static_assert(std::size(consumer_names) == kConsumers);
Kind kind_of(Consumer c) {
  switch (c) {
    case kAccumArray:
    case kArray:
    case kArrayUArrayST:
    case kAccumArrayUArrayST:
      return kPairs;
    case kListArray:
    case kNewListArrayIOU:
    case kNewListArrayIO:
    case kListArrayST:
    case kFoldl:
    case kLength:
      return kInts;
    case kPutStr:
    case kPutStrApplied:
    case kRender:
      return kChars;
    default:
      return kLines;
  }
}

rts::Root* devnull;  // opened once, for the consumers that write

Ref plus_(Ref a, Ref b) { return KT::box_int(KT::unbox_int(a) + KT::unbox_int(b)); }

// The list of the cell, made by a function that returns it.
#define LIST (poison ? poisoned(made_by(s, kind_of(c))) : made_by(s, kind_of(c)))

// The live heap a consumer's result takes: an array of a word per element for listArray,
// newListArray and listArrayST (the boxed arrays' elements are shared small Ints), a few words for
// the others.
size_t result_bytes(Consumer c) {
  return c == kListArray || c == kNewListArrayIOU || c == kNewListArrayIO || c == kListArrayST
             ? size_t(cells) * 8
             : 0;
}

// Each consumer called as the README's "Handing a long list to a consumer" says a program calls
// one: every other argument computed into a variable first, then the call, whose last argument
// makes the list, so nothing is computed between the list and the consumer.  The result is used
// after the call, as a program uses it: a call the compiler could make a jump would restore the
// registers the program holds before the consumer ran, and hide what they hold.  The action of
// newListArray is run as soon as it is made, and kept in no variable.
[[gnu::noinline]] Ref consume(Consumer c, Shape s, bool poison) {
  Ref rec = A::IArray_UArray_Int, ix = Kiv::Internal::Ix::Ix_Int;
  Ref result;
  switch (c) {
    case kAccumArray: {
      Ref f = kiv::fun<plus_>(), zero = KT::box_int(0);
      Ref buckets = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(255));
      result = A::accumArray(rec, ix, f, zero, buckets, LIST);
      break;
    }
    case kListArray: {
      Ref whole = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(cells - 1));
      result = A::listArray(rec, ix, whole, LIST);
      break;
    }
    case kArray: {
      Ref buckets = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(255));
      result = A::array(rec, ix, buckets, LIST);
      break;
    }
    case kFoldl: {
      Ref foldl = F::foldl_p(F::Foldable_List), f = kiv::fun<plus_>(), zero = KT::box_int(0);
      result = rts::apply(foldl, f, zero, LIST);
      break;
    }
    case kLength: {
      Ref length = F::length(F::Foldable_List);
      result = rts::apply(length, LIST);
      break;
    }
    case kPutStr: {
      Ref h = devnull->get();
      result = IO::hPutStr(h, LIST, rts::World{});
      break;
    }
    case kPutStrApplied: {  // generic application: a world argument beside the list
      Ref put = IO::hPutStr_closure, h = devnull->get();
      result = rts::apply(put, h, LIST, rts::World{});
      break;
    }
    case kRender: {  // a list made from the list, and a text made from that, written out
      Ref h = devnull->get(), html = H::Internals::HTML_Html;
      result =
          IO::hPutStr(h, H::Strict::renderHtml(html, H::Extras::stringToHtml(LIST)), rts::World{});
      break;
    }
    case kNewListArrayIOU:
    case kNewListArrayIO: {
      Ref mrec = c == kNewListArrayIOU ? Data::Array::IO::Internals::MArray_IOUArray_Int_IO
                                       : A::MArray_IOArray_IO;
      Ref whole = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(cells - 1));
      result = rts::apply(A::newListArray(mrec, ix, whole, LIST), rts::World{});
      break;
    }
    case kListArrayST: {
      Ref whole = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(cells - 1));
      result = A::listArrayST(ix, whole, LIST, rts::World{});
      break;
    }
    case kArrayUArrayST: {
      Ref mrec = A::MArray_STUArray_Int_ST, zero = KT::box_int(0);
      Ref buckets = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(255));
      result = A::unsafeArrayUArray(mrec, ix, buckets, LIST, zero, rts::World{});
      break;
    }
    case kAccumArrayUArrayST: {
      Ref mrec = A::MArray_STUArray_Int_ST, f = kiv::fun<plus_>(), zero = KT::box_int(0);
      Ref buckets = Kiv::Tuple::Tuple2(KT::box_int(0), KT::box_int(255));
      result = A::unsafeAccumArrayUArray(mrec, ix, f, zero, buckets, LIST, rts::World{});
      break;
    }
    default: {
      Ref length = F::length(F::Foldable_List);
      result = rts::apply(length, Kiv::Internal::List::lines(LIST));
      break;
    }
  }
  return rts::eval(result);
}

// One cell, every frame below this one moved down by `shift` bytes.
[[gnu::noinline]] Ref run(Consumer c, Shape s, bool poison, size_t shift) {
  char* pad = static_cast<char*>(alloca(shift + 1));
  asm volatile("" : : "r"(pad) : "memory");
  return consume(c, s, poison);
}

bool parse_cell(const char* text, Consumer& c, Shape& s) {
  const char* slash = std::strrchr(text, '/');
  if (slash == nullptr) return false;
  std::string consumer(text, slash);
  int ci = 0, si = 0;
  while (ci < kConsumers && consumer != consumer_names[ci]) ci++;
  while (si < kShapes && std::strcmp(slash + 1, shape_names[si]) != 0) si++;
  c = Consumer(ci);
  s = Shape(si);
  return ci < kConsumers && si < kShapes;
}

}  // namespace

int main(int argc, char** argv) {
  bool poison = false;
  size_t shift = 0;
  long seed = -1;
  std::vector<std::pair<Consumer, Shape>> table;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    Consumer c;
    Shape s;
    if (!std::strcmp(a, "--poison")) {
      poison = true;
    } else if (!std::strncmp(a, "--shift=", 8)) {
      shift = std::strtoul(a + 8, nullptr, 10);
    } else if (!std::strncmp(a, "--cells=", 8)) {
      cells = std::strtol(a + 8, nullptr, 10);
    } else if (!std::strncmp(a, "--bound-mib=", 12)) {
      bound = std::strtoul(a + 12, nullptr, 10) << 20;
    } else if (!std::strncmp(a, "--seed=", 7)) {
      seed = std::strtol(a + 7, nullptr, 10);
    } else if (parse_cell(a, c, s)) {
      table.emplace_back(c, s);
    } else {
      std::fprintf(stderr, "streaming: unknown argument %s\n", a);
      return 100;
    }
  }
  if (seed >= 0) std::shuffle(table.begin(), table.end(), std::mt19937(unsigned(seed)));
  devnull = new rts::Root(IO::openFile(kiv::make_string("/dev/null"), IO::WriteMode, rts::World{}));
  int failed = 0;
  for (auto [c, s] : table) {
    peak = rts::LiveHeapPeak();
    looked = false;
    held_by.clear();
    baseline = rts::live_heap_bytes();
    allowed = baseline + result_bytes(c) + bound;
    rts::Root result(run(c, s, poison, shift));
    // What is still live once the consumer has returned is its result and nothing of the list.
    size_t after = rts::live_heap_bytes();
    if (after > allowed) {
      std::string during = held_by;
      look("after the walk");
      held_by = during + held_by;
    }
    size_t most = std::max(peak.peak(), after);
    size_t beyond = most > baseline + result_bytes(c) ? most - baseline - result_bytes(c) : 0;
    bool bounded = beyond <= bound;
    std::printf(
        "%s %s/%s shift %zu%s: %.1f MiB beyond the result (peak %.1f MiB, after %.1f MiB)\n",
        bounded ? "ok  " : "HELD", consumer_names[c], shape_names[s], shift,
        poison ? " poisoned" : "", double(beyond) / 1048576, double(peak.peak()) / 1048576,
        double(after) / 1048576);
    if (!bounded) {
      failed++;
      std::fputs(held_by.c_str(), stdout);
    }
  }
  return failed;
}
