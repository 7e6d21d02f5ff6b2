// Importing a serialised compact region from any bytes (the seeds are real regions, which the
// fuzzer mutates): the import gives Nothing or a region whose every reachable object has the
// layout its info table gives, and a region that imports serialises again into bytes that import.
// The bytes are imported as they come, which a changed byte almost always makes fail the blocks'
// checksum, and stamped with a fresh checksum, as a forger would, so that the import's walk of the
// blocks meets every change too.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Internal/Base.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace Serialized = Kiv::Compact::Serialized;
namespace KB = Kiv::Internal::Base;

void import_and_again(const uint8_t* data, size_t size) {
  if (!Serialized::fuzz_import(data, size)) return;
  Ref m = rts::eval(Serialized::import_region_bytes(data, size));
  check(rts::con_number(m) == KB::Just_con, "the same bytes import again");
  std::string again = Serialized::region_bytes(KB::Just_field<0>(m));
  check(Serialized::fuzz_import(reinterpret_cast<const uint8_t*>(again.data()), again.size()),
        "an imported region serialises into bytes that import");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so a read past the end is reported.
  auto copy = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  import_and_again(copy.get(), size);
  if (Serialized::seal_region_bytes(copy.get(), size)) import_and_again(copy.get(), size);
  return 0;
}
