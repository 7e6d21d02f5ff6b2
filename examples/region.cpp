// region.cpp: a list copied into a compact region, handed out as one byte string per block and
// rebuilt from those strings, as a program would when it keeps a region in a file or sends it on.
// Build: g++ -std=c++20 region.cpp $(pkg-config --cflags --libs kiv-regions)
#include <cstdio>
#include <string>
#include <vector>

#include "Kiv/Compact.hpp"
#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ByteString.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace Compact = Kiv::Compact;
namespace Serialized = Kiv::Compact::Serialized;
namespace ByteString = Kiv::Internal::ByteString;

// Inside the region's lock: the description and a copy of each block's bytes, kept in *out.
kiv::Ref keep_blocks(rts::Addr out, kiv::Ref description, rts::World) {
  auto* kept = reinterpret_cast<kiv::RefVector*>(const_cast<uint8_t*>(out));
  kept->push_back(description);
  for (kiv::Ref pair : kiv::to_vector(Serialized::serializedCompactBlockList(description))) {
    auto [ptr, size] = kiv::components<2>(pair);
    auto* bytes = reinterpret_cast<const char*>(Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr)));
    kept->push_back(ByteString::from_bytes({bytes, kiv::to_word(size)}));
  }
  return Kiv::Tuple::Unit;
}

int main() {
  std::vector<int64_t> numbers;
  for (int64_t i = 1; i <= 100000; i++) numbers.push_back(i * i);
  kiv::Ref region = Compact::compact(kiv::make_list(numbers, kiv::make_int), rts::World{});

  kiv::RefVector kept;
  Serialized::withSerializedCompact(
      region, rts::closure<keep_blocks>(reinterpret_cast<rts::Addr>(&kept)), rts::World{});
  kiv::RefVector strings(kept.begin() + 1, kept.end());
  kiv::Ref back = rts::eval(
      Serialized::importCompactByteStrings(kept[0], kiv::make_list(strings), rts::World{}));
  if (rts::con_number(back) != Kiv::Internal::Base::Just_con) return 1;

  std::vector<int64_t> read =
      kiv::to_vector(Compact::getCompact(Kiv::Internal::Base::Just_field<0>(back)), kiv::to_int);
  std::printf("%zu blocks, %llu bytes; %zu numbers back, the last %lld\n", strings.size(),
              (unsigned long long)kiv::to_word(Compact::compactSize(region, rts::World{})),
              read.size(), (long long)read.back());
  return read == numbers ? 0 : 1;
}
