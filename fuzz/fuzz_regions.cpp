// Importing a serialised compact region from any bytes (the seeds are real regions, which the
// fuzzer mutates): the import gives Nothing or a region whose every reachable object has the
// layout its info table gives, and a region that imports serialises again into bytes that import.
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
namespace CS = Kiv::Compact::Serialized;
namespace KB = Kiv::Internal::Base;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so a read past the end is reported.
  auto copy = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  if (!CS::fuzz_import(copy.get(), size)) return 0;
  Ref m = rts::eval(CS::import_region_bytes(copy.get(), size));
  check(rts::con_number(m) == KB::Just_con, "the same bytes import again");
  std::string again = CS::region_bytes(rts::field(m.obj(), 0));
  check(CS::fuzz_import(reinterpret_cast<const uint8_t*>(again.data()), again.size()),
        "an imported region serialises into bytes that import");
  return 0;
}
