// arrays.cpp: an unboxed array of Doubles over the indices 0..4, built from a list, read with
// the bounds-checked `!`, and the error of an index outside its bounds.
// Build: g++ -std=c++20 arrays.cpp $(pkg-config --cflags --libs kiv-indexed)
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Data/Array/Base/Generic.hpp"
#include "Data/Array/Base/Unboxed.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "kiv/kiv.hpp"

namespace A = Data::Array::Base;

// The array type's record (unboxed Doubles) and the index type's (Int) go first in every call.
const kiv::Ref& doubles = A::IArray_UArray_Double;
const kiv::Ref& int_index = Kiv::Internal::Ix::Ix_Int;

int main() {
  const int64_t n = 5;
  std::vector<double> roots;
  for (int64_t k = 0; k < n; ++k) roots.push_back(std::sqrt(double(k)));

  // listArray (0, n - 1) roots: the Doubles stored side by side, without a box each.
  kiv::Ref bounds = kiv::make_tuple(kiv::make_int(0), kiv::make_int(n - 1));
  kiv::Ref arr = A::listArray(doubles, int_index, bounds, kiv::make_list(roots, kiv::make_double));

  auto at = [&](int64_t i) { return A::op_bang(doubles, int_index, arr, kiv::make_int(i)); };
  double sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    double x = kiv::to_double(at(k));
    std::printf("arr ! %lld = %.6f\n", (long long)k, x);
    sum += x;
  }

  // One past the end: `!` checks the index against the bounds before it reads anything.
  std::string error;
  try {
    (void)kiv::to_double(at(n));
  } catch (const kiv::LangException& e) {
    error = e.what();
    error = error.substr(0, error.find('\n'));  // the message, without the call stack
  }
  std::printf("arr ! %lld: %s\n", (long long)n, error.c_str());
  bool ok =
      std::fabs(sum - (0 + 1 + std::sqrt(2.0) + std::sqrt(3.0) + 2)) < 1e-12 && !error.empty();
  return ok ? 0 : 1;
}
