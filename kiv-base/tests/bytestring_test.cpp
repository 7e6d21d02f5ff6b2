// Kiv.Internal.ByteString: packing and unpacking, and byte strings over foreign memory at an
// offset, whose parts are what a reader copies from.
#include "Kiv/Internal/ByteString.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace ByteString = Kiv::Internal::ByteString;

std::vector<uint8_t> unpacked(Ref s) {
  return kiv::to_vector(ByteString::unpack(s),
                        [](Ref b) { return uint8_t(rts::raw_field(rts::eval(b).obj(), 0)); });
}

TEST(ByteString, PackAndUnpackKeepEveryByte) {
  std::vector<uint8_t> bytes = {0, 1, 0x7f, 0x80, 0xff, 0, 42};
  Ref list = kiv::make_list(bytes, [](uint8_t b) { return Kiv::Internal::Types::W8_h(b); });
  Ref s = ByteString::pack(list);
  EXPECT_EQ(ByteString::length_bytes(s), 7);
  EXPECT_EQ(unpacked(s), bytes);
  EXPECT_EQ(ByteString::bytes_of(s), std::string("\0\1\x7f\x80\xff\0*", 7));
  EXPECT_TRUE(unpacked(ByteString::pack(Kiv::Types::Nil)).empty());
  // A pinned byte array owns the bytes: the data address lies in it.
  Ref owner = rts::eval(ByteString::storage_owner(s));
  ASSERT_EQ(owner.tag(), Kiv::Internal::Foreign::MallocPtr_con);
  EXPECT_EQ(ByteString::data_address(s), rts::byte_array_contents(rts::field(owner.obj(), 0)));
}

TEST(ByteString, ForeignMemoryAtAnOffset) {
  static const char text[] = "..region..";
  Ref s = ByteString::BS(reinterpret_cast<rts::Addr>(text) + 2,
                         Kiv::Internal::Foreign::PlainForeignPtr, int64_t(6));
  EXPECT_EQ(ByteString::bytes_of(s), "region");
  EXPECT_EQ(unpacked(s), (std::vector<uint8_t>{'r', 'e', 'g', 'i', 'o', 'n'}));
}

}  // namespace
