// The smallest use of kiv from C++: build a value, evaluate it, read it back.
#include <cstdio>

#include "Kiv/Types.hpp"

int main() {
  rts::Ref n = Kiv::Types::I_h(42);
  rts::Ref list = Kiv::Types::op_colon(n, Kiv::Types::Nil);
  rts::Ref head = rts::field(rts::eval(list).obj(), 0);
  std::printf("head of the list: %lld\n", (long long)rts::raw_field(rts::eval(head).obj(), 0));
  return 0;
}
