// settle.cpp: a list whose elements are suspended divisions, one of them by zero.  Evaluating the
// list to its first cell computes no element and misses the failure; force and settle walk every
// element and raise it.
// Build: g++ -std=c++20 settle.cpp $(pkg-config --cflags --libs kiv-normalform)
#include "Control/Settle.hpp"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "kiv/kiv.hpp"

namespace Settle = Control::Settle;

int computed = 0;  // plain C++ state: how many elements have been computed

kiv::Ref divide(int64_t a, int64_t b) {
  ++computed;
  if (b == 0) kiv::raise(kiv::StdException::divide_by_zero);
  return kiv::make_int(a / b);
}

// [100 / d | d <- divisors], each element suspended until it is demanded.
kiv::Ref quotients(std::initializer_list<int64_t> divisors) {
  kiv::ListBuilder b;
  for (int64_t d : divisors) b.push(kiv::suspend<divide>(int64_t{100}, d));
  return b.finish();
}

int main() {
  // The NFData record of [Int]: every cell, and every element in it.
  kiv::Ref ints = rts::apply(Settle::NFData_List_closure, Settle::NFData_Int);

  // force gives its argument back, every element computed.
  kiv::Ref good = Settle::force(ints, quotients({5, 4, 2}));
  bool good_ok = computed == 3;
  std::printf("forced:    ");
  for (int64_t q : kiv::to_vector(good, kiv::to_int)) std::printf(" %lld", (long long)q);
  std::printf(", %d elements computed\n", computed);

  // Head form: the first cell exists, no element is computed, the division by zero stays hidden.
  computed = 0;
  kiv::Ref bad = quotients({1, 0, 3});
  (void)kiv::eval(bad);
  std::printf("head form:  no failure, %d elements computed\n", computed);
  bool head_ok = computed == 0;

  // settle x y gives y only once x is completely evaluated: here the second element raises.
  std::string raised;
  try {
    (void)Settle::settle(ints, bad, kiv::make_string("never reached"));
  } catch (const kiv::LangException& e) {
    raised = e.what();
  }
  std::printf("settle:     %s, after %d elements computed\n", raised.c_str(), computed);
  return good_ok && head_ok && raised == "divide by zero" && computed == 2 ? 0 : 1;
}
