// Must not compile: a function value of 65 arguments would overrun generic application's buffer
// and the argument bitmap.
#include <type_traits>
#include <utility>

#include "rts/rts.hpp"

template <class Seq>
struct Wide;
template <size_t... I>
struct Wide<std::index_sequence<I...>> {
  static rts::Ref call(std::conditional_t<I == I, rts::Ref, void>... args) { return (args, ...); }
};

int main() {
  rts::Ref f = rts::fun<&Wide<std::make_index_sequence<65>>::call>();
  return int(f.tag());
}
