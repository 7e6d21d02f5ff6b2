// Writes the seed corpus of the region import's target: real regions serialised, one file each,
// into the folder given (`build-fuzz/fuzz/regions-seed fuzz/corpus/regions`).
#include <cstdio>
#include <fstream>
#include <string>

#include "Kiv/Compact.hpp"
#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Compact = Kiv::Compact;

void write(const std::string& dir, const char* name, Ref compact) {
  std::ofstream(dir + "/" + name, std::ios::binary)
      << Kiv::Compact::Serialized::region_bytes(compact);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: regions-seed <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  Ref pair = kiv::make_tuple(kiv::make_int(42), kiv::make_string("héllo"));
  write(dir, "pair", Compact::compact(pair, rts::World{}));
  // Sharing kept: both halves are one list.
  Ref xs = kiv::make_list(std::vector<int64_t>{1, 2, 3}, kiv::make_int);
  write(dir, "shared", Compact::compactWithSharing(kiv::make_tuple(xs, xs), rts::World{}));
  // A small region whose later values need blocks of their own.
  Ref small = Compact::compactSized(kiv::make_int(64), Kiv::Types::True, kiv::make_string("a"),
                                    rts::World{});
  Ref many = kiv::make_list(std::vector<int64_t>(300, 7), kiv::make_int);
  write(dir, "blocks", Compact::compactAdd(small, many, rts::World{}));
  return 0;
}
