// Terminal capabilities beside the terminal-information library called directly: a cursor
// address looked up and expanded on xterm (tigetstr and tparm), and 4 MiB of plain text written
// through hRunTermOutput to the null device (fwrite).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Kiv/Internal/IO/Handle.hpp"
#include "System/Console/Terminfo.hpp"
#include "kiv/kiv.hpp"

// The library's calls made by the reference, declared as its header declares them (the header's
// macros would take the capability modules' names).
extern "C" {
typedef struct term TERMINAL;
TERMINAL* set_curterm(TERMINAL*);
int setupterm(const char*, int, int*);
char* tigetstr(const char*);
char* tparm(const char*, ...);
}

namespace {

using rts::Ref;
namespace TerminfoBase = System::Console::Terminfo::Base;
namespace Cursor = System::Console::Terminfo::Cursor;
namespace IOH = Kiv::Internal::IO::Handle;

Ref xterm() {
  static rts::Root t(TerminfoBase::setupTerm(kiv::make_string("xterm"), rts::World{}));
  return t.get();
}

// ---- getCapability of cursorAddress at String, and the text of one point ----------------------

void BM_cursor_address_kiv(benchmark::State& state) {
  Ref t = xterm();
  Ref cap = rts::apply(Cursor::cursorAddress_closure, TerminfoBase::TermStr_List_Char);
  Ref point = Cursor::Point(kiv::make_int(5), kiv::make_int(10));
  size_t bytes = 0;
  for (auto _ : state) {
    Ref f = TerminfoBase::from_just(TerminfoBase::getCapability(t, cap));
    Ref s = rts::apply(f, point);
    for (s = rts::eval(s); s.tag() != Kiv::Types::Nil_con;
         s = rts::eval(Kiv::Types::op_colon_field<1>(s)))
      ++bytes;
  }
  benchmark::DoNotOptimize(bytes);
}
void BM_cursor_address_ref(benchmark::State& state) {
  int err = 0;
  static TERMINAL* term = [&] {
    TERMINAL* previous = set_curterm(nullptr);
    setupterm("xterm", 1, &err);
    return set_curterm(previous);
  }();
  TERMINAL* previous = set_curterm(term);
  size_t bytes = 0;
  for (auto _ : state) {
    const char* cup = tigetstr("cup");
    bytes += std::strlen(tparm(cup, 5L, 10L, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
  }
  set_curterm(previous);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_cursor_address_kiv)->Name("BM_cursor_address/kiv");
BENCHMARK(BM_cursor_address_ref)->Name("BM_cursor_address/reference");

// ---- 4 MiB of unpadded text to the null device --------------------------------------------------

constexpr size_t kChars = 4u << 20;

char letter(size_t i) { return char('a' + i % 26); }

void BM_run_output_kiv(benchmark::State& state) {
  Ref s = Kiv::Types::Nil;
  for (size_t i = kChars; i-- > 0;) s = Kiv::Types::op_colon(kiv::make_char(letter(i)), s);
  rts::Root text(s);
  Ref h = IOH::openFile(kiv::make_string("/dev/null"), IOH::WriteMode, rts::World{});
  for (auto _ : state)
    TerminfoBase::hRunTermOutput(h, xterm(), TerminfoBase::termText(text.get()), rts::World{});
  IOH::hClose(h, rts::World{});
}
// The same bytes written by fwrite, taken from a linked list of characters as the text is held
// (one fwrite of bytes already in a buffer costs microseconds on the null device).
struct CharNode {
  char32_t c;
  CharNode* next;
};
void BM_run_output_list_ref(benchmark::State& state) {
  std::vector<CharNode> nodes(kChars);
  for (size_t i = 0; i < kChars; ++i)
    nodes[i] = {char32_t(letter(i)), i + 1 < kChars ? &nodes[i + 1] : nullptr};
  FILE* f = std::fopen("/dev/null", "w");
  char buf[8192];
  for (auto _ : state) {
    size_t n = 0;
    for (CharNode* p = &nodes[0]; p; p = p->next) {
      buf[n++] = char(p->c);
      if (n == sizeof buf) std::fwrite(buf, 1, n, f), n = 0;
    }
    std::fwrite(buf, 1, n, f);
    std::fflush(f);
  }
  std::fclose(f);
}
BENCHMARK(BM_run_output_kiv)->Name("BM_run_output_4MiB/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_output_list_ref)
    ->Name("BM_run_output_4MiB/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
