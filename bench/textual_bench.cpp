// Textual forms beside plain C++: an Int shown into a forced character list against std::to_chars
// into a malloc'd list of the same length; a Double against std::to_chars; reading an Int back
// against walking the character list and std::from_chars; reading an Integer of 10^5 and 10^6
// digits against walking the list and GMP's mpz_set_str.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace Show = Kiv::Internal::Show;
namespace Read = Kiv::Internal::Read;
namespace KT = Kiv::Types;

// The smallest int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does not
// fit in int64_t as a positive literal; its 20-character text is the longest here.
constexpr int64_t kInts[] = {0, -7, 1234567, -9223372036854775807 - 1, 42, 987654321012};
constexpr double kDoubles[] = {0.1, -2.5e-300, 1.7976931348623157e308, 3.141592653589793, 1e7};

// Forces every cell and character of a character list; gives its length.
size_t force(Ref s) {
  size_t n = 0;
  // Each cell is evaluated before its tail is followed, and the loop stops at the first value that
  // is not a cons cell, so n counts every character.
  for (Ref c = rts::eval(s); c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c))) {
    rts::demand(KT::op_colon_field<0>(c));
    ++n;
  }
  return n;
}

// The reference list: one malloc'd cell per character.
struct Cell {
  char32_t c;
  Cell* next;
};
// Walks the range from its end back to b, pushing each character on the front, so the list reads
// in order; for "42", '2' is placed first, then '4' points to it. An empty range gives nullptr.
Cell* to_list(const char* b, const char* e) {
  Cell* head = nullptr;
  // `p-- > b` compares before decrementing, so the body sees e-1 down to b and never b-1.
  for (const char* p = e; p-- > b;) head = new (std::malloc(sizeof(Cell))) Cell{char32_t(*p), head};
  return head;
}
void free_list(Cell* c) {
  while (c) {
    // The next pointer is read before the cell is freed.
    Cell* n = c->next;
    std::free(c);
    c = n;
  }
}

void BM_ShowInt_kiv(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The index cycles through kInts by modulo, so each iteration shows the next value: iteration
    // 7 is back at 0.
    Ref text = rts::apply(Show::show(Show::Show_Int), KT::I_h(kInts[i++ % std::size(kInts)]));
    benchmark::DoNotOptimize(force(text));
  }
}
void BM_ShowInt_reference(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, kInts[i++ % std::size(kInts)]);
    Cell* l = to_list(buf, r.ptr);
    // The list is marked as used before it is freed, so its construction cannot be dropped; every
    // iteration pays for both malloc and free.
    benchmark::DoNotOptimize(l);
    free_list(l);
  }
}
BENCHMARK(BM_ShowInt_kiv)->Name("BM_ShowInt/kiv");
BENCHMARK(BM_ShowInt_reference)->Name("BM_ShowInt/reference");

void BM_ShowDouble_kiv(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    Ref text =
        rts::apply(Show::show(Show::Show_Double), KT::D_h(kDoubles[i++ % std::size(kDoubles)]));
    benchmark::DoNotOptimize(force(text));
  }
}
void BM_ShowDouble_reference(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    // With no format argument, std::to_chars gives the shortest text that reads back to the same
    // double.
    auto r = std::to_chars(buf, buf + sizeof buf, kDoubles[i++ % std::size(kDoubles)]);
    Cell* l = to_list(buf, r.ptr);
    benchmark::DoNotOptimize(l);
    free_list(l);
  }
}
BENCHMARK(BM_ShowDouble_kiv)->Name("BM_ShowDouble/kiv");
BENCHMARK(BM_ShowDouble_reference)->Name("BM_ShowDouble/reference");

// A 1000-digit Integer: its text forced as a list, against mpz_get_str into a buffer.
void BM_ShowInteger1000_kiv(benchmark::State& state) {
  namespace Integer = Kiv::Num::Integer;
  // Starting from 7, the value is multiplied by ten and gets digit k % 10 added 999 times, giving
  // 1 + 999 = 1000 digits: 7, 70, 701, 7012, and so on.
  Ref ten = Integer::integerFromInt_h(10), x = Integer::integerFromInt_h(7);
  for (int k = 0; k < 999; ++k)
    x = Integer::integerAdd(Integer::integerMul(x, ten), Integer::integerFromInt_h(k % 10));
  // The Root keeps the number alive across collections while the loop runs.
  rts::Root keep(x);
  for (auto _ : state)
    benchmark::DoNotOptimize(force(rts::apply(Show::show(Show::Show_Integer), keep.get())));
}
void BM_ShowInteger1000_reference(benchmark::State& state) {
  mpz_t z;
  mpz_init_set_ui(z, 7);
  for (int k = 0; k < 999; ++k) {
    mpz_mul_ui(z, z, 10);
    mpz_add_ui(z, z, unsigned(k % 10));
  }
  // mpz_get_str writes the 1000 digits and a terminator, which fit in 1100 bytes.
  char buf[1100];
  for (auto _ : state) benchmark::DoNotOptimize(mpz_get_str(buf, 10, z));
  mpz_clear(z);
}
BENCHMARK(BM_ShowInteger1000_kiv)->Name("BM_ShowInteger1000/kiv");
BENCHMARK(BM_ShowInteger1000_reference)->Name("BM_ShowInteger1000/reference");

// Reading: the texts are made once; the reader walks the list either way.
void BM_ReadInt_kiv(benchmark::State& state) {
  // The texts are shown once outside the loop and held by Roots, so only reading is timed.
  rts::Root texts[std::size(kInts)];
  for (size_t k = 0; k < std::size(kInts); ++k)
    texts[k] = rts::Root(rts::apply(Show::show(Show::Show_Int), KT::I_h(kInts[k])));
  size_t i = 0;
  for (auto _ : state) {
    // readsPrec at precedence 0 gives a list of (value, rest) pairs; the first pair's value is
    // unboxed.
    Ref alts = rts::apply(Read::readsPrec(Read::Read_Int), KT::I_h(0),
                          texts[i++ % std::size(kInts)].get());
    Ref pair = rts::eval(KT::op_colon_field<0>(rts::eval(alts)));
    benchmark::DoNotOptimize(KT::unbox_int(Kiv::Tuple::Tuple2_field<0>(pair)));
  }
}
void BM_ReadInt_reference(benchmark::State& state) {
  Cell* texts[std::size(kInts)];
  for (size_t k = 0; k < std::size(kInts); ++k) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, kInts[k]);
    texts[k] = to_list(buf, r.ptr);
  }
  size_t i = 0;
  for (auto _ : state) {
    char buf[32];
    size_t n = 0;
    // Up to 20 characters are copied out of the list, which fits in the 32-byte buffer.
    for (Cell* c = texts[i++ % std::size(kInts)]; c; c = c->next) buf[n++] = char(c->c);
    int64_t v = 0;
    std::from_chars(buf, buf + n, v);
    benchmark::DoNotOptimize(v);
  }
  for (Cell* t : texts) free_list(t);
}
BENCHMARK(BM_ReadInt_kiv)->Name("BM_ReadInt/kiv");
BENCHMARK(BM_ReadInt_reference)->Name("BM_ReadInt/reference");

// The digits of a long number, the same for both sides.
std::string long_number(size_t digits) {
  std::string d(digits, '0');
  // Every digit is between '1' and '9', so the number has no leading zero: i = 0, 1, 2 give 1, 8,
  // 6.
  for (size_t i = 0; i < digits; ++i) d[i] = char('1' + (i * 7 + i / 13) % 9);
  return d;
}
void BM_ReadInteger_kiv(benchmark::State& state) {
  std::string digits = long_number(size_t(state.range(0)));
  Ref text = KT::Nil;
  // Cells are consed from the last digit back, so the list reads in order.
  for (size_t i = digits.size(); i-- > 0;) text = KT::op_colon(KT::C_h(uint64_t(digits[i])), text);
  rts::Root keep(text);
  for (auto _ : state)
    benchmark::DoNotOptimize(rts::eval(Read::read(Read::Read_Integer, keep.get())).bits);
}
void BM_ReadInteger_reference(benchmark::State& state) {
  std::string digits = long_number(size_t(state.range(0)));
  Cell* text = to_list(digits.data(), digits.data() + digits.size());
  std::string buf;
  mpz_t z;
  mpz_init(z);
  for (auto _ : state) {
    buf.clear();
    // mpz_set_str needs a terminated string, so the list is copied into buf each time; clear keeps
    // its capacity.
    for (Cell* c = text; c; c = c->next) buf += char(c->c);
    mpz_set_str(z, buf.c_str(), 10);
    benchmark::DoNotOptimize(mpz_size(z));
  }
  mpz_clear(z);
  free_list(text);
}
// Each Arg becomes state.range(0), the number of digits.
BENCHMARK(BM_ReadInteger_kiv)
    ->Name("BM_ReadInteger/kiv")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInteger_reference)
    ->Name("BM_ReadInteger/reference")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
