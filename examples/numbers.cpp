// numbers.cpp: big numbers from C++: a factorial that outgrows a machine word, its greatest common
// divisor with a power of two, and a division by zero caught as a language exception.
// Build: g++ -std=c++20 numbers.cpp $(pkg-config --cflags --libs kiv-arith)
#include <cstdio>
#include <string>

#include "Kiv/Num/Integer.hpp"
#include "kiv/kiv.hpp"

namespace Integer = Kiv::Num::Integer;

int main() {
  // 30! = 265252859812191058636308480000000, far past 2^64.
  rts::Ref f = Integer::integerFromInt64_h(1);
  for (int64_t k = 2; k <= 30; ++k) f = Integer::integerMul(f, Integer::integerFromInt64_h(k));
  std::string text = Integer::integerToDecimal(f);
  std::printf("30! = %s\n", text.c_str());

  // The largest power of two that divides 30! is 2^26.
  rts::Ref two_to_64 = Integer::integerMul(Integer::integerFromInt64_h(int64_t(1) << 32),
                                           Integer::integerFromInt64_h(int64_t(1) << 32));
  std::string g = Integer::integerToDecimal(Integer::integerGcd(f, two_to_64));
  std::printf("gcd(30!, 2^64) = %s\n", g.c_str());

  // Dividing by zero raises the language's division-by-zero exception.
  bool raised = false;
  try {
    rts::demand(Integer::integerQuotRem(f, Integer::integerFromInt64_h(0)));
  } catch (const kiv::LangException& e) {
    raised = true;
    std::printf("30! / 0: %s\n", e.what());
  }
  bool ok = text == "265252859812191058636308480000000" && g == "67108864" && raised;
  return ok ? 0 : 1;
}
