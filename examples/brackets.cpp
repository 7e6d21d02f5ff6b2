// brackets.cpp: a resource released exactly once whether its use returns or raises, and an
// exception caught into a value.
// Build: g++ -std=c++20 brackets.cpp $(pkg-config --cflags --libs kiv-catch)
#include <cstdio>

#include "Control/Monad/Catch.hpp"
#include "kiv/kiv.hpp"

namespace Catch = Control::Monad::Catch;
namespace Ex = Kiv::Internal::Exception;

int open_files = 0;  // plain C++ state: no reference lives here

rts::Ref open_file(rts::World) { return kiv::make_int(++open_files); }
rts::Ref close_file(rts::Ref, rts::World) {
  --open_files;
  return kiv::make_int(0);
}
rts::Ref read_file(rts::Ref, rts::World) {
  return Ex::throwIO(Kiv::Internal::Stack::emptyCallStack, Ex::Exception_ErrorCall,
                     Ex::ErrorCall(kiv::make_string("disk on fire")), rts::World{});
}

int main() {
  rts::Ref cs = Kiv::Internal::Stack::emptyCallStack;
  rts::Ref use = Catch::bracket(cs, Catch::MonadMask_IO, kiv::fun<open_file>(),
                                kiv::fun<close_file>(), kiv::fun<read_file>());
  rts::Ref result =
      rts::eval(rts::run_io(Catch::try_(cs, Catch::MonadCatch_IO, Ex::Exception_ErrorCall, use)));
  bool caught = result.tag() == Kiv::Internal::Base::Left_con;  // the error call
  std::printf("caught: %s, files still open: %d\n", caught ? "yes" : "no", open_files);
  return caught && open_files == 0 ? 0 : 1;
}
