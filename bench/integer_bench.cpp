// Integer arithmetic against plain references: small values against mpz_class, Boost's cpp_int and
// int64_t with the compiler's overflow builtins; big operands (2, 8, 64 and 1024 limbs) against raw
// mpz calls on preallocated operands; byte export and import against mpz_export and mpz_import.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <gmpxx.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <random>
#include <string>
#include <vector>

#include "Kiv/Num/Integer.hpp"

namespace {

using rts::Ref;
namespace Integer = Kiv::Num::Integer;
namespace WordArray = Kiv::Num::WordArray;

// ---- Small values -------------------------------------------------------------------------------
// Operands change every round (one of 64), so nothing is folded; results stay in the machine range.

constexpr int kSmall = 64;
// 64 operands from mt19937_64 seeded with 1, each in [-1000000, 999999] and the same on every run;
// any product stays within 10^12, far inside int64_t.
struct SmallOperands {
  int64_t v[kSmall];
  SmallOperands() {
    std::mt19937_64 rng(1);
    for (int64_t& x : v) x = int64_t(rng() % 2000000) - 1000000;
  }
};
// One shared instance, so every small benchmark works on the same values.
const SmallOperands small_operands;

// Operands become Integers before the loop; round i combines xs[i % 64] and xs[(i + 1) % 64], so
// round 63 pairs xs[63] with xs[0].
template <Ref (*Op)(Ref, Ref)>
void small_kiv(benchmark::State& state) {
  Ref xs[kSmall];
  for (int i = 0; i < kSmall; i++) xs[i] = Integer::integerFromInt_h(small_operands.v[i]);
  unsigned i = 0;
  for (auto _ : state) {
    Ref r = Op(xs[i % kSmall], xs[(i + 1) % kSmall]);
    benchmark::DoNotOptimize(r);
    i++;
  }
}
// Adapts integerCompare to the Ref (*)(Ref, Ref) shape small_kiv takes as its template argument.
Ref compare_kiv(Ref x, Ref y) { return Integer::integerCompare(x, y); }

template <int Kind>  // 0 add, 1 mul, 2 compare
void small_mpz_class(benchmark::State& state) {
  std::vector<mpz_class> xs;
  for (int64_t v : small_operands.v) xs.emplace_back(static_cast<long>(v));
  unsigned i = 0;
  for (auto _ : state) {
    const mpz_class &a = xs[i % kSmall], &b = xs[(i + 1) % kSmall];
    if constexpr (Kind == 0) {
      mpz_class r = a + b;
      // The limb pointer is passed on so the result is not optimized away.
      benchmark::DoNotOptimize(r.get_mpz_t()->_mp_d);
    } else if constexpr (Kind == 1) {
      mpz_class r = a * b;
      benchmark::DoNotOptimize(r.get_mpz_t()->_mp_d);
    } else {
      int c = cmp(a, b);
      benchmark::DoNotOptimize(c);
    }
    i++;
  }
}

template <int Kind>
void small_cpp_int(benchmark::State& state) {
  using boost::multiprecision::cpp_int;
  std::vector<cpp_int> xs;
  for (int64_t v : small_operands.v) xs.emplace_back(v);
  unsigned i = 0;
  for (auto _ : state) {
    const cpp_int &a = xs[i % kSmall], &b = xs[(i + 1) % kSmall];
    if constexpr (Kind == 0) {
      cpp_int r = a + b;
      benchmark::DoNotOptimize(r);
    } else if constexpr (Kind == 1) {
      cpp_int r = a * b;
      benchmark::DoNotOptimize(r);
    } else {
      int c = a.compare(b);
      benchmark::DoNotOptimize(c);
    }
    i++;
  }
}

// The overflow flag is kept live as well as the result; compare yields -1, 0 or 1 from two
// comparisons.
template <int Kind>
void small_int64(benchmark::State& state) {
  unsigned i = 0;
  for (auto _ : state) {
    int64_t a = small_operands.v[i % kSmall], b = small_operands.v[(i + 1) % kSmall], r;
    bool overflow = false;
    if constexpr (Kind == 0) overflow = __builtin_add_overflow(a, b, &r);
    if constexpr (Kind == 1) overflow = __builtin_mul_overflow(a, b, &r);
    if constexpr (Kind == 2) r = (a > b) - (a < b);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(overflow);
    i++;
  }
}

// ---- Big operands -------------------------------------------------------------------------------

Ref random_array(std::mt19937_64& rng, int64_t n) {
  // n random limbs with the top bit of the last limb set, so the number fills exactly n limbs: n =
  // 2 gives a 128-bit value. n must be at least 1.
  Ref a = WordArray::newWordArray_h(n);
  for (int64_t i = 0; i < n; i++) WordArray::limbs(a)[i] = rng();
  WordArray::limbs(a)[n - 1] |= uint64_t(1) << 63;
  return a;
}
void to_mpz(mpz_t z, Ref a) {
  // Limbs least significant first (order -1), 8-byte words in native byte order, no nail bits.
  mpz_import(z, size_t(WordArray::wordArraySize_h(a)), -1, 8, 0, 0, WordArray::limbs(a));
}

// a and b of n limbs, wide of 2n (a dividend), e of two limbs (an exponent), as Integers (a and
// wide negative, so signs are handled) and as preallocated mpz integers.
struct Big {
  Ref a, b, wide, e, m;
  mpz_t za, zb, zwide, ze, zm, r;
  explicit Big(int64_t n) {
    // Seeded with n, so each size gets its own operands, the same on every run.
    std::mt19937_64 rng{uint64_t(n)};
    Ref ma = random_array(rng, n), mb = random_array(rng, n), mw = random_array(rng, 2 * n);
    Ref me = random_array(rng, 2);
    WordArray::limbs(mb)[0] |= 1;  // an odd modulus
    a = Integer::integerFromBigNatNeg_h(ma);
    b = Integer::integerFromBigNat_h(mb);
    wide = Integer::integerFromBigNatNeg_h(mw);
    e = Integer::integerFromBigNat_h(me);
    // The modulus for PowMod, the same limbs as b.
    m = Kiv::Num::Natural::naturalFromBigNat_h(mb);
    mpz_inits(za, zb, zwide, ze, zm, r, nullptr);
    to_mpz(za, ma);
    mpz_neg(za, za);
    to_mpz(zb, mb);
    to_mpz(zwide, mw);
    mpz_neg(zwide, zwide);
    to_mpz(ze, me);
    to_mpz(zm, mb);
    // Room for 4n + 4 limbs, more than any result here needs (a product has at most 2n), so the
    // timed mpz calls need not grow r.
    mpz_realloc2(r, uint64_t(4 * n + 4) * 64);
  }
  ~Big() { mpz_clears(za, zb, zwide, ze, zm, r, nullptr); }
};

enum Op { kAdd, kMul, kQuot, kGcd, kPowMod };

template <Op O>
void big_kiv(benchmark::State& state) {
  // range(0) is the limb count set by Arg in add_pair.
  Big o(state.range(0));
  for (auto _ : state) {
    Ref r;
    if constexpr (O == kAdd) r = Integer::integerAdd(o.a, o.b);
    if constexpr (O == kMul) r = Integer::integerMul(o.a, o.b);
    if constexpr (O == kQuot) r = Integer::integerQuot(o.wide, o.b);
    if constexpr (O == kGcd) r = Integer::integerGcd(o.a, o.b);
    // Only the second element of the returned tuple is evaluated and kept.
    if constexpr (O == kPowMod) r = rts::eval(std::get<1>(Integer::integerPowMod_h(o.a, o.e, o.m)));
    benchmark::DoNotOptimize(r);
  }
}
template <Op O>
void big_reference(benchmark::State& state) {
  Big o(state.range(0));
  for (auto _ : state) {
    if constexpr (O == kAdd) mpz_add(o.r, o.za, o.zb);
    if constexpr (O == kMul) mpz_mul(o.r, o.za, o.zb);
    if constexpr (O == kQuot) mpz_tdiv_q(o.r, o.zwide, o.zb);
    if constexpr (O == kGcd) mpz_gcd(o.r, o.za, o.zb);
    if constexpr (O == kPowMod) mpz_powm(o.r, o.za, o.ze, o.zm);
    // Reading the first limb keeps the mpz result live.
    benchmark::DoNotOptimize(o.r->_mp_d[0]);
  }
}

// ---- Bytes --------------------------------------------------------------------------------------

struct Bytes {
  // out has 8 bytes beyond n for the exported bytes.
  std::vector<uint8_t> data, out;
  Ref x;
  mpz_t z;
  explicit Bytes(int64_t n) : data(size_t(n)), out(size_t(n) + 8) {
    std::mt19937_64 rng{uint64_t(n)};
    for (auto& b : data) b = uint8_t(rng());
    // With order -1 the last byte is the most significant, so making it nonzero gives a number
    // that fills all n bytes.
    data.back() |= 1;
    x = Integer::integerFromAddr_h(data.size(), data.data(), 0, {});
    mpz_init(z);
    mpz_import(z, data.size(), -1, 1, 0, 0, data.data());
  }
  ~Bytes() { mpz_clear(z); }
};

void export_kiv(benchmark::State& state) {
  Bytes b(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Integer::integerToAddr_h(b.x, b.out.data(), 0, {}));
  // For example, 1000 rounds of 1 KiB report about 1 MB.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void export_reference(benchmark::State& state) {
  Bytes b(state.range(0));
  size_t count;
  // count receives the number of words mpz_export wrote; it is not read.
  for (auto _ : state) benchmark::DoNotOptimize(mpz_export(b.out.data(), &count, -1, 1, 0, 0, b.z));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void import_kiv(benchmark::State& state) {
  Bytes b(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(Integer::integerFromAddr_h(b.data.size(), b.data.data(), 0, {}));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void import_reference(benchmark::State& state) {
  Bytes b(state.range(0));
  for (auto _ : state) {
    // z is reused every round, so import writes into limbs already allocated.
    mpz_import(b.z, b.data.size(), -1, 1, 0, 0, b.data.data());
    benchmark::DoNotOptimize(b.z->_mp_d[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

using Fn = void (*)(benchmark::State&);
// Registers each size as BM_<name><n>/kiv and BM_<name><n>/reference, adding n only when args has
// more than one value: IntegerAddLimbs with 64 gives BM_IntegerAddLimbs64/kiv, while the {0} calls
// get the bare name; Arg(n) becomes state.range(0).
void add_pair(const std::string& name, Fn kiv, Fn reference, std::initializer_list<int64_t> args) {
  for (int64_t n : args) {
    std::string base = "BM_" + name + (args.size() > 1 ? std::to_string(n) : "");
    benchmark::RegisterBenchmark((base + "/kiv").c_str(), kiv)->Arg(n);
    benchmark::RegisterBenchmark((base + "/reference").c_str(), reference)->Arg(n);
  }
}

// Runs during static initialization, before main, so every pair is registered when BENCHMARK_MAIN
// starts; the bool exists only to run the lambda.
[[maybe_unused]] const bool registered = [] {
  add_pair("IntegerAddSmallVsMpzClass", small_kiv<Integer::integerAdd>, small_mpz_class<0>, {0});
  add_pair("IntegerMulSmallVsMpzClass", small_kiv<Integer::integerMul>, small_mpz_class<1>, {0});
  add_pair("IntegerCompareSmallVsMpzClass", small_kiv<compare_kiv>, small_mpz_class<2>, {0});
  add_pair("IntegerAddSmallVsCppInt", small_kiv<Integer::integerAdd>, small_cpp_int<0>, {0});
  add_pair("IntegerMulSmallVsCppInt", small_kiv<Integer::integerMul>, small_cpp_int<1>, {0});
  add_pair("IntegerCompareSmallVsCppInt", small_kiv<compare_kiv>, small_cpp_int<2>, {0});
  add_pair("IntegerAddSmallVsInt64", small_kiv<Integer::integerAdd>, small_int64<0>, {0});
  add_pair("IntegerMulSmallVsInt64", small_kiv<Integer::integerMul>, small_int64<1>, {0});
  add_pair("IntegerCompareSmallVsInt64", small_kiv<compare_kiv>, small_int64<2>, {0});
  // Limb counts; each Big builds a, b and m of n limbs and the dividend of 2n.
  const std::initializer_list<int64_t> sizes = {2, 8, 64, 1024};
  add_pair("IntegerAddLimbs", big_kiv<kAdd>, big_reference<kAdd>, sizes);
  add_pair("IntegerMulLimbs", big_kiv<kMul>, big_reference<kMul>, sizes);
  add_pair("IntegerQuotLimbs", big_kiv<kQuot>, big_reference<kQuot>, sizes);
  add_pair("IntegerGcdLimbs", big_kiv<kGcd>, big_reference<kGcd>, sizes);
  add_pair("IntegerPowModLimbs", big_kiv<kPowMod>, big_reference<kPowMod>, sizes);
  // 1 KiB, 64 KiB and 1 MiB.
  const std::initializer_list<int64_t> bytes = {1 << 10, 1 << 16, 1 << 20};
  add_pair("IntegerToAddrBytes", export_kiv, export_reference, bytes);
  add_pair("IntegerFromAddrBytes", import_kiv, import_reference, bytes);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
