// kiv-core from C++: build a list and a string, apply a function value, suspend calls, compare with
// class records, force, read results back, and catch a language exception.
#include <compare>
#include <cstdio>
#include <vector>

#include "Kiv/Classes.hpp"
#include "kiv/kiv.hpp"

namespace {

// A C++ function that becomes a function value of the language: two Ints in, their sum out.
kiv::Ref plus(kiv::Ref a, kiv::Ref b) { return kiv::make_int(kiv::to_int(a) + kiv::to_int(b)); }

// Integer division that raises the language's divide-by-zero exception.
kiv::Ref divide(kiv::Ref a, kiv::Ref b) {
  int64_t d = kiv::to_int(b);
  if (d == 0) kiv::raise(kiv::StdException::divide_by_zero);
  return kiv::make_int(kiv::to_int(a) / d);
}

// The numbers from..to, each cell made only when the list is walked that far.
kiv::Ref range(int64_t from, int64_t to) {
  if (from > to) return Kiv::Types::Nil;
  return Kiv::Types::op_colon(kiv::make_int(from), kiv::suspend<range>(from + 1, to));
}

const char* name(std::strong_ordering o) { return o < 0 ? "LT" : o == 0 ? "EQ" : "GT"; }

}  // namespace

int main() {
  // A list of Ints from a C++ range, and a string (a list of Char) from UTF-8 text.
  std::vector<int64_t> numbers{1, 2, 3, 4, 5};
  kiv::Ref list = kiv::make_list(numbers, kiv::make_int);
  kiv::Ref greeting = kiv::make_string("héllo, wörld");

  // Apply a function value: once with both arguments, once partially and then to the rest.
  kiv::Ref add = kiv::fun<plus>();
  kiv::Ref sum = kiv::apply(add, kiv::make_int(40), kiv::make_int(2));
  kiv::Ref add_ten = kiv::apply(add, kiv::make_int(10));
  kiv::Ref twelve = kiv::apply(add_ten, kiv::make_int(2));

  // A pair of the list and a suspended sum, forced to normal form and taken apart again.
  kiv::Ref pair = kiv::make_tuple(list, kiv::suspend_apply(add, sum, twelve));
  auto [first, second] = kiv::components<2>(kiv::force(pair));

  std::printf("list:     [");
  const char* sep = "";
  for (int64_t n : kiv::to_vector(first, kiv::to_int)) {
    std::printf("%s%lld", sep, (long long)n);
    sep = ", ";
  }
  std::printf("]\n");
  std::printf("string:   %s (%zu characters)\n", kiv::to_string(greeting).c_str(),
              kiv::to_u32string(greeting).size());
  std::printf("40 + 2 =  %lld\n", (long long)kiv::to_int(sum));
  std::printf("forced:   %lld\n", (long long)kiv::to_int(second));

  // Comparisons through the class records of kiv-core; an Ordering reads as std::strong_ordering.
  namespace KC = Kiv::Classes;
  std::printf("compare:  %s %s %s\n", name(kiv::compare(KC::Ord_Int, sum, twelve)),
              name(kiv::compare(KC::Ord_List(KC::Ord_Int), list, range(1, 5))),
              name(kiv::compare(KC::Ord_List(KC::Ord_Char), greeting, kiv::make_string("hello"))));
  std::printf("equal:    %s\n",
              kiv::equal(KC::Eq_List_Char, kiv::make_string("wörld"), kiv::make_string("wörld"))
                  ? "True"
                  : "False");
  std::printf("con:      [] is constructor %u, : is %u\n", kiv::con_index(range(1, 0)),
              kiv::con_index(range(1, 1)));

  // A language exception reaches C++ as kiv::LangException, whose what() is the exception's text.
  kiv::Ref one_by_zero = kiv::suspend_apply(kiv::fun<divide>(), kiv::make_int(1), kiv::make_int(0));
  kiv::Ref bad = kiv::make_list({kiv::make_int(1), one_by_zero});
  try {
    kiv::force(bad);
    std::printf("no exception?\n");
    return 1;
  } catch (const kiv::LangException& e) {
    std::printf("caught:   %s\n", e.what());
  }
  kiv::Outcome o = kiv::try_force(kiv::make_list({kiv::raising(kiv::StdException::overflow)}));
  std::printf("again:    %s\n", o ? "no exception" : o.error.c_str());
  return 0;
}
