// region_file.cpp: a region kept in a file by one program and read back by another.  The install
// test builds it twice against the installed libraries: plainly, and with -DNAME_TABLES, which
// makes the program name the info tables of the constructors it builds and reads, and the static
// empty list (as a program does that calls kiv-mpcompat's inline wrappers), so that the linker
// copies them into it.
//
//   region_file write FILE   the value below copied into a region, serialised into FILE
//   region_file read FILE    FILE imported and read back whole; status 0 when it is the value
//
// The value: ([1..10] :: [Int], a BigNat of two limbs, [(Int, String)]).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kiv/Compact.hpp"
#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"
#ifdef NAME_TABLES
#include "Kiv/Integer/GMP/Internals.hpp"
#endif

namespace {

namespace KT = Kiv::Types;
namespace BigNat = Kiv::Num::BigNat;
using rts::Ref;

constexpr uint64_t kHigh = 0x0123456789abcdefULL, kLow = 0xfedcba9876543210ULL;
const std::vector<std::pair<int64_t, std::string>> kPairs = {{1, "one"}, {2, "two"}, {3, "héllo"}};

#ifdef NAME_TABLES
Ref nil() { return RTS_TAGGED(KT::Nil_closure, KT::Nil_con); }
Ref int_of(int64_t i) { return rts::construct(&KT::I_h_info.info, KT::I_h_con, i); }
Ref cons(Ref x, Ref xs) { return rts::construct(&KT::op_colon_info.info, KT::op_colon_con, x, xs); }
Ref big() { return Kiv::Integer::GMP::Internals::wordToBigNat2(kHigh, kLow); }
// The elements of a list, its cells told apart by their tables.
kiv::RefVector cells(Ref list) {
  kiv::RefVector out;
  for (Ref l = rts::eval(list);; l = rts::eval(rts::field(l.obj(), 1))) {
    const rts::Info* info = l.obj()->info_relaxed();
    if (info == &KT::Nil_info.info) return out;
    if (info != &KT::op_colon_info.info) throw std::runtime_error("a list cell of another table");
    out.push_back(rts::field(l.obj(), 0));
  }
}
int64_t int_in(Ref r) {
  Ref v = rts::eval(r);
  if (v.obj()->info_relaxed() != &KT::I_h_info.info) throw std::runtime_error("not an I#");
  return int64_t(rts::raw_field(v.obj(), 0));
}
#else
Ref nil() { return KT::Nil; }
Ref int_of(int64_t i) { return kiv::make_int(i); }
Ref cons(Ref x, Ref xs) { return KT::op_colon(x, xs); }
Ref big() { return BigNat::BN_h(BigNat::bigNatFromWord2_h(kHigh, kLow)); }
kiv::RefVector cells(Ref list) { return kiv::to_vector(list); }
int64_t int_in(Ref r) { return kiv::to_int(r); }
#endif

Ref value() {
  Ref ints = nil();
  for (int64_t i = 10; i >= 1; i--) ints = cons(int_of(i), ints);
  Ref pairs = nil();
  for (size_t i = kPairs.size(); i-- > 0;)
    pairs = cons(Kiv::Tuple::Tuple2(int_of(kPairs[i].first), kiv::make_string(kPairs[i].second)),
                 pairs);
  return kiv::make_tuple(ints, big(), pairs);
}

// Whether v is the value, read through kiv-core's readers and through this program's own.
bool is_the_value(Ref v) {
  auto [ints, bignat, pairs] = kiv::components<3>(v);
  std::vector<int64_t> read;
  for (Ref i : cells(ints)) read.push_back(int_in(i));
  if (read != std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) return false;
  if (kiv::to_vector(ints, kiv::to_int) != read) return false;
  Ref limbs = rts::field(rts::eval(bignat).obj(), BigNat::BN_h_slot[0]);
  if (BigNat::bigNatSize_h(limbs) != 2 || BigNat::bigNatIndex_h(limbs, 0) != kLow ||
      BigNat::bigNatIndex_h(limbs, 1) != kHigh)
    return false;
  kiv::RefVector ps = cells(pairs);
  if (ps.size() != kPairs.size()) return false;
  for (size_t i = 0; i < ps.size(); i++) {
    auto [n, s] = kiv::components<2>(ps[i]);
    if (int_in(n) != kPairs[i].first || kiv::to_string(s) != kPairs[i].second) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "read") != 0)) {
    std::fprintf(stderr, "usage: region_file write|read FILE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "write") == 0) {
    Ref region = Kiv::Compact::compact(value(), rts::World{});
    std::ofstream(argv[2], std::ios::binary) << Kiv::Compact::Serialized::region_bytes(region);
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string& b = bytes.str();
  Ref m = rts::eval(Kiv::Compact::Serialized::import_region_bytes(
      reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  if (rts::con_number(m) != Kiv::Internal::Base::Just_con) {
    std::fprintf(stderr, "%s: the region was not imported\n", argv[2]);
    return 1;
  }
  try {
    if (is_the_value(Kiv::Compact::getCompact(rts::field(m.obj(), 0)))) return 0;
    std::fprintf(stderr, "%s: another value came back\n", argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
  }
  return 1;
}
