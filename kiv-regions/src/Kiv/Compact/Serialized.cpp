// Module Kiv.Compact.Serialized.
#include "Kiv/Compact/Serialized.hpp"

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ByteString.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Compact::Serialized {

using rts::Ref;
using rts::Word;
using rts::World;
namespace prim = rts::prim;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace KI = ::Kiv::Internal::Types;
namespace ByteString = ::Kiv::Internal::ByteString;

namespace {

// Evaluates the Ptr and reads its raw address field; nothing is dereferenced.
rts::Addr addr_of(Ref ptr) { return KI::Ptr_field<0>(rts::eval(ptr)); }

// The size of a block-list pair, evaluating the pair and the size (its address is not used).
Word pair_size(Ref pair) { return KT::unbox_word(::Kiv::Tuple::Tuple2_field<1>(rts::eval(pair))); }

// P of withSerializedCompact: the block list, made whole, then f's action kept beside the region.
Ref serialize_step(Ref region, Ref root, Ref f, World) {
  std::vector<std::pair<rts::Addr, Word>> blocks;  // addresses and sizes: no references
  // The blocks are stamped with their checksum, and the root, as the first is handed out.
  rts::note_handed_out_root(region, root);
  // compactGetNextBlock gives a null address after the last block, which ends the loop. A region
  // of three blocks A, B, C gives three pairs in chain order.
  auto [addr, size] = prim::compactGetFirstBlock_h(region, World{});
  while (addr != nullptr) {
    blocks.emplace_back(addr, size);
    std::tie(addr, size) = prim::compactGetNextBlock_h(region, addr, World{});
  }
  Ref list = KT::Nil;
  // Conses from the last block back, so the list comes out in chain order. For blocks [A, B, C],
  // i=2 gives [C], then [B, C], then [A, B, C].
  for (size_t i = blocks.size(); i-- > 0;)
    list = KT::op_colon(::Kiv::Tuple::Tuple2(KI::Ptr(blocks[i].first), KT::W_h(blocks[i].second)),
                        list);
  // root.bits goes in unchanged, pointer tag included. The import hands this same tagged address
  // to the fix-up, and fuzz_import strips the tag before using it.
  Ref description = SerializedCompact(list, KI::Ptr(reinterpret_cast<rts::Addr>(root.bits)));
  // keepAlive_h holds the region reachable while f's action runs, so the blocks named in the
  // description stay allocated for as long as f reads them.
  return prim::keepAlive_h(region, rts::apply(f, description), World{});
}

// The filler of importCompactByteStrings: the next string of the cell into the block.
Ref fill_from_cell(Ref cell, Ref ptr, Ref size, World) {
  // The cell holds the strings not yet used. importCompactByteStrings checked fits first, so the
  // list has a head here and its length equals size.
  Ref strings = rts::eval(rts::read_mut_var(cell));
  Ref s = rts::eval(KT::op_colon_field<0>(strings));
  std::memcpy(const_cast<uint8_t*>(addr_of(ptr)), ByteString::data_address(s),
              KT::unbox_word(size));
  // This keeps the string's storage reachable up to after the copy.
  Internal::Foreign::keep_alive(ByteString::storage_owner(s));
  // The tail goes back into the cell, so the next call fills the next block with the next string.
  rts::write_mut_var(cell, KT::op_colon_field<1>(strings));
  return ::Kiv::Tuple::Unit;
}

// Walks both lists in step and is true only when they end together with every block size equal to
// its string's length. For example, sizes [4064, 4064] against lengths [4064, 4063] give false at
// the second pair, and a shorter string list gives false. A size of 2^63 or more becomes negative
// as int64_t and never matches.
bool fits(Ref blocks, Ref strings) {
  Ref b = rts::eval(blocks), s = rts::eval(strings);
  for (;;) {
    if (b.tag() != KT::op_colon_con) return s.tag() != KT::op_colon_con;
    if (s.tag() != KT::op_colon_con) return false;
    Word size = pair_size(KT::op_colon_field<0>(b));
    if (int64_t(size) != ByteString::length_bytes(KT::op_colon_field<0>(s))) return false;
    b = rts::eval(KT::op_colon_field<1>(b));
    s = rts::eval(KT::op_colon_field<1>(s));
  }
}

}  // namespace

// Each accessor evaluates the description but not the field it returns.
Ref serializedCompactBlockList(Ref s) { return SerializedCompact_field<0>(rts::eval(s)); }
Ref serializedCompactRoot(Ref s) { return SerializedCompact_field<1>(rts::eval(s)); }

Ref withSerializedCompact(Ref c, Ref f, World) {
  c = rts::eval(c);
  Ref region = Compact_field<0>(c);
  Ref root = Compact_field<1>(c);
  // The closure captures region and root, so serialize_step, and f inside it, run only once the
  // handle's lock is taken.
  return locked(Compact_field<2>(c), rts::closure<serialize_step>(region, root, f));
}

Ref importCompact(Ref s, Ref filler, World) {
  s = rts::eval(s);
  Ref list = rts::eval(SerializedCompact_field<0>(s));
  // An empty block list gives Nothing before any allocation or filler call, and before the root
  // field is evaluated.
  if (list.tag() != KT::op_colon_con) return KB::Nothing;
  Word size = pair_size(KT::op_colon_field<0>(list));
  rts::Addr root = addr_of(SerializedCompact_field<1>(s));
  // The first block keeps the chain of blocks alive until the fix-up: it stays in this frame.
  rts::Addr first = prim::compactAllocateBlock_h(size, nullptr, World{});
  // The filler runs right after each allocation and before the next. It gets the new block's
  // address, not the address listed in the description.
  rts::run_io(rts::apply(filler, KI::Ptr(first), KT::W_h(size)));
  rts::Addr previous = first;
  for (Ref l = rts::eval(KT::op_colon_field<1>(list)); l.tag() == KT::op_colon_con;
       l = rts::eval(KT::op_colon_field<1>(l))) {
    size = pair_size(KT::op_colon_field<0>(l));
    rts::Addr block = prim::compactAllocateBlock_h(size, previous, World{});
    rts::run_io(rts::apply(filler, KI::Ptr(block), KT::W_h(size)));
    previous = block;
  }
  // Given the first new block and the old root address, the fix-up returns the rebuilt region and
  // the root's new address. It returns a null root when the blocks do not hold a region.
  auto [region, new_root] = prim::compactFixupPointers_h(first, root, World{});
  // The empty asm reads `first` after the fix-up, so the compiler must keep it live across that
  // call.
  asm volatile("" : : "r"(first) : "memory");
  if (new_root == nullptr) return KB::Nothing;
  // mkCompact gives the imported region a new, free lock, not one tied to the source region.
  return KB::Just(mkCompact(region, Ref{reinterpret_cast<Word>(new_root)}, World{}));
}

Ref importCompactByteStrings_go(Ref blocks, Ref strings) {
  return KT::box_bool(fits(blocks, strings));
}

Ref importCompactByteStrings(Ref s, Ref strings, World) {
  s = rts::eval(s);
  Ref blocks = rts::eval(SerializedCompact_field<0>(s));
  strings = rts::eval(strings);
  // Mismatched counts or lengths return Nothing here, so nothing is allocated and the filler never
  // runs.
  if (!fits(blocks, strings)) return KB::Nothing;
  // The strings go into a mutable cell so that successive filler calls take them one per block, in
  // chain order.
  Ref cell = rts::new_mut_var(strings);
  return importCompact(s, rts::closure<fill_from_cell>(cell), World{});
}

constinit const Ref serializedCompactBlockList_closure = RTS_FUN(serializedCompactBlockList);
constinit const Ref serializedCompactRoot_closure = RTS_FUN(serializedCompactRoot);
constinit const Ref withSerializedCompact_closure = RTS_FUN(withSerializedCompact);
constinit const Ref importCompact_closure = RTS_FUN(importCompact);
constinit const Ref importCompactByteStrings_closure = RTS_FUN(importCompactByteStrings);
constinit const Ref importCompactByteStrings_go_closure = RTS_FUN(importCompactByteStrings_go);

/*
 * ---- Regions as one string of bytes
 * ---------------------------------------------------------------------------------------------
 */
namespace {

// Appends the 8 bytes of w in machine byte order.
void put_word(std::string& out, Word w) { out.append(reinterpret_cast<const char*>(&w), 8); }

// The action that appends a description's root, list and blocks to *out.
Ref append_bytes(rts::Addr out, Ref description, World) {
  // out is the address of region_bytes' local string, passed through the closure as an Addr.
  auto& text = *reinterpret_cast<std::string*>(const_cast<uint8_t*>(out));
  std::vector<std::pair<rts::Addr, Word>> blocks;
  // Pairs are collected first because the count must be written before them.
  for (Ref l = rts::eval(serializedCompactBlockList(description)); l.tag() == KT::op_colon_con;
       l = rts::eval(KT::op_colon_field<1>(l))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(l));
    blocks.emplace_back(addr_of(::Kiv::Tuple::Tuple2_field<0>(pair)),
                        KT::unbox_word(::Kiv::Tuple::Tuple2_field<1>(pair)));
  }
  // Layout: root at offset 0, count at 8, pairs from 16, then the blocks. Two blocks of 4064 bytes
  // give a 48-byte header and 8176 bytes in all.
  put_word(text, reinterpret_cast<Word>(addr_of(serializedCompactRoot(description))));
  put_word(text, blocks.size());
  for (auto [a, n] : blocks) {
    put_word(text, reinterpret_cast<Word>(a));
    put_word(text, n);
  }
  // Block bytes are read straight from region memory, while the lock is held and the region is
  // kept alive.
  for (auto [a, n] : blocks) text.append(reinterpret_cast<const char*>(a), n);
  return ::Kiv::Tuple::Unit;
}

Word get_word(const uint8_t* p) {
  Word w;
  // memcpy allows p to be unaligned.
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

std::string region_bytes(Ref c) {
  std::string out;
  Ref f = rts::closure<append_bytes>(reinterpret_cast<rts::Addr>(&out));
  // The result of withSerializedCompact is not used; the bytes arrive through append_bytes writing
  // into out.
  withSerializedCompact(c, f, World{});
  return out;
}

namespace {

// The block sizes of bytes in region_bytes' layout, or false when they are not of that layout.
bool block_sizes(const uint8_t* data, size_t size, std::vector<Word>& sizes) {
  // At least 16 bytes are needed for the root and the count.
  if (size < 16) return false;
  Word count = get_word(data + 8);
  // Bounding count by (size - 16) / 16 keeps 16 * count from overflowing and the pairs inside the
  // data. For size 48, count may be at most 2.
  if (count > (size - 16) / 16) return false;
  const uint8_t* pairs = data + 16;
  size_t left = size - 16 - 16 * count;
  for (Word i = 0; i < count; i++) {
    Word n = get_word(pairs + 16 * i + 8);
    // Testing n > left before subtracting keeps left from wrapping.
    if (n > left) return false;
    left -= n;
    sizes.push_back(n);
  }
  // The sizes must use up exactly the bytes after the pairs. For 8176 bytes with two 4064-byte
  // sizes, left goes 8128, 4064, 0, which gives true.
  return left == 0;
}

}  // namespace

bool seal_region_bytes(uint8_t* data, size_t size) {
  std::vector<Word> sizes;
  if (!block_sizes(data, size, sizes)) return false;
  std::vector<uint8_t*> blocks;
  // Blocks begin right after the pairs and follow one another by their sizes.
  uint8_t* at = data + 16 + 16 * sizes.size();
  for (Word n : sizes) {
    blocks.push_back(at);
    at += n;
  }
  // The stamp is written into data in place, using the root word at offset 0.
  return rts::seal_blocks(blocks.data(), sizes.data(), sizes.size(), get_word(data));
}

Ref import_region_bytes(const uint8_t* data, size_t size) {
  std::vector<Word> sizes;
  if (!block_sizes(data, size, sizes)) return KB::Nothing;
  Word root = get_word(data), count = sizes.size();
  const uint8_t* pairs = data + 16;
  const uint8_t* bytes = pairs + 16 * count;
  Ref list = KT::Nil, strings = KT::Nil;
  // end starts as the length of the block area and drops by each size, going from the last block
  // back. For sizes [4064, 4064], end goes 8128 to 4064 for block 1, then to 0 for block 0.
  size_t end = size_t(data + size - bytes);
  for (Word i = count; i-- > 0;) {
    end -= sizes[i];
    list = KT::op_colon(
        ::Kiv::Tuple::Tuple2(KI::Ptr(reinterpret_cast<rts::Addr>(get_word(pairs + 16 * i))),
                             KT::W_h(sizes[i])),
        list);
    strings = KT::op_colon(
        ByteString::from_bytes({reinterpret_cast<const char*>(bytes + end), sizes[i]}), strings);
  }
  Ref description = SerializedCompact(list, KI::Ptr(reinterpret_cast<rts::Addr>(root)));
  // The list and the strings are built from the same sizes, so fits holds and the import's own
  // checks decide the result.
  return importCompactByteStrings(description, strings, World{});
}

bool fuzz_import(const uint8_t* data, size_t size) {
  // An unreadable region, or bytes of the wrong layout, give Nothing and return false here.
  Ref m = rts::eval(import_region_bytes(data, size));
  if (m.tag() != KB::Just_con) return false;
  // Every object reachable from the root, by the layout its info table gives.
  Ref root = Compact_field<1>(rts::eval(KB::Just_field<0>(m)));
  std::vector<Word> work{root.bits};  // addresses inside the region, which the handle keeps
  std::unordered_set<Word> seen;
  while (!work.empty()) {
    Ref r{work.back()};
    work.pop_back();
    // Objects are keyed by their untagged address, so an object reached under different tags is
    // visited once and cycles end.
    if (!seen.insert(r.bits & ~rts::kTagMask).second) continue;
    const rts::Obj* o = r.obj();
    const rts::StdInfo& s = o->info_acquire()->std();
    // The references follow the header, or an array's length (and size) after it.
    Word first = rts::kHeaderWords, refs = 0;
    // For a constructor, its first ptrs words after the header are references.
    if (rts::is_constr_type(s.type)) {
      refs = s.ptrs;
    } else if (s.type == rts::MUT_ARR_PTRS_FROZEN_CLEAN ||
               s.type == rts::MUT_ARR_PTRS_FROZEN_DIRTY) {
      // A frozen array has a length word and a size word after the header, then its elements. A
      // small array has only the length.
      first = rts::kHeaderWords + 2;
      refs = o->words()[rts::kHeaderWords];
    } else if (s.type == rts::SMALL_MUT_ARR_PTRS_FROZEN_CLEAN ||
               s.type == rts::SMALL_MUT_ARR_PTRS_FROZEN_DIRTY) {
      first = rts::kHeaderWords + 1;
      refs = o->words()[rts::kHeaderWords];
    }
    // Any other closure type keeps refs at 0, so the walk does not follow its fields.
    for (Word i = 0; i < refs; i++) work.push_back(o->words()[first + i]);
  }
  // Keeping m reachable up to here keeps the region allocated while the walk reads it.
  Internal::Foreign::keep_alive(m);
  return true;
}

}  // namespace Kiv::Compact::Serialized
