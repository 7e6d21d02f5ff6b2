// compat.cpp: code written against the older big-integer interface (an extended gcd, the
// patterns that look inside an Integer) and the experimental type-level naturals (a power).
// Build: g++ -std=c++20 compat.cpp $(pkg-config --cflags --libs kiv-mpcompat kiv-preview)
#include <cstdio>
#include <string>

#include "Kiv/Integer/GMP/Internals.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/TypeNats/Experimental.hpp"
#include "kiv/kiv.hpp"

namespace GMPInternals = Kiv::Integer::GMP::Internals;
namespace Integer = Kiv::Num::Integer;
namespace Natural = Kiv::Num::Natural;

// What the pattern match of an Integer found: a machine integer, or a positive big magnitude.
kiv::Ref small(int64_t i) { return kiv::make_string("S# " + std::to_string(i)); }
kiv::Ref positive(kiv::Ref) { return kiv::make_string("Jp#"); }
kiv::Ref neither(rts::World) { return kiv::make_string("Jn#"); }

kiv::Ref big(kiv::Ref x, rts::World) {
  return GMPInternals::S_mJp_h(x, RTS_FUN(positive), RTS_FUN(neither));
}

// The first pattern that matches: S#, else Jp#, else Jn#.
std::string form(kiv::Ref x) {
  return kiv::to_string(GMPInternals::S_mS_h(x, RTS_FUN(small), rts::closure<big>(x)));
}

int main() {
  // gcd(240, 46) = 2 = 240 * -9 + 46 * 47; the older interface gives the gcd and the first
  // coefficient only.
  auto [g, s] =
      GMPInternals::gcdExtInteger(Integer::integerFromInt_h(240), Integer::integerFromInt_h(46));
  std::printf("gcdExtInteger 240 46 = (%s, %s)\n", Integer::integerToDecimal(g).c_str(),
              Integer::integerToDecimal(s).c_str());

  // 3^100, a power of singleton naturals, and how the older patterns see it as an Integer.
  kiv::Ref p = Kiv::TypeNats::Experimental::powerSNat(Natural::naturalFromWord_h(3),
                                                      Natural::naturalFromWord_h(100));
  std::string power = Natural::naturalToDecimal(p);
  std::printf("powerSNat 3 100 = %s\n", power.c_str());
  kiv::Ref x = Integer::integerFromNatural(p);
  std::printf("as an Integer it matches %s; 42 matches %s\n", form(x).c_str(),
              form(Integer::integerFromInt_h(42)).c_str());

  bool ok = Integer::integerToDecimal(g) == "2" && Integer::integerToDecimal(s) == "-9" &&
            power == "515377520732011331036461129765621272702107522001" && form(x) == "Jp#";
  return ok ? 0 : 1;
}
