// The primitive operations of compact regions (rts/prim.hpp), over the engine of compact.cpp,
// compact_objects.cpp and compact_import.cpp (Note [Compact regions] in rts/compact.hpp).
#include <tuple>

#include "rts/argerror.hpp"
#include "rts/compact_engine.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"

/*
 * ---- The primitive operations
 * ---------------------------------------------------------------------------------------------
 */

namespace rts::prim {

using namespace compact;

// Checks the size, rounds it to whole blocks, and makes a region whose first block is a single
// fresh block; the byte-array info table and the hole closure are then recorded against the new
// region.
Ref compactNew_h(Word size, World) {
  check_size("compactNew#", size);
  Block* b = new_block("compactNew#", round_block(size));
  write_header(b, true);
  Ref region = new_region(b, b, round_block(size));
  record_library(region_of(region), reinterpret_cast<Word>(&arr_words_table.info));
  record_library(region_of(region), reinterpret_cast<Word>(&hole_closure));
  return region;
}

void compactResize_h(Ref region, Word size, World) {
  check_size("compactResize#", size);
  // Only the stored block size changes; no block is made or freed here, and the size is rounded as
  // in compactNew_h.
  region_of(region)->block_size.store(round_block(size), std::memory_order_relaxed);
}

Int compactContains_h(Ref region, Ref value, World) {
  const Obj* o = value.obj();
  if (o == nullptr) return 0;
  // Outside the collected heap an object counts as contained only when static_fieldless holds for
  // it, for any region.
  if (!in_collected_heap(o)) return static_fieldless(o) ? 1 : 0;
  // The block search is confined to this region; compactContainsAny_h passes nullptr to search
  // every region.
  return block_holding(o, region_of(region)) != nullptr ? 1 : 0;
}

Int compactContainsAny_h(Ref value, World) {
  const Obj* o = value.obj();
  if (o == nullptr) return 0;
  if (!in_collected_heap(o)) return static_fieldless(o) ? 1 : 0;
  return block_holding(o, nullptr) != nullptr ? 1 : 0;
}

std::tuple<Addr, Word> compactGetFirstBlock_h(Ref region, World) {
  Region* r = region_of(region);
  // Seals the region before its first block is read; the acquire loads pair with the release
  // stores that publish blocks and their used counts.
  seal(r);
  Block* b = r->first.load(std::memory_order_acquire);
  return {b->bytes(), b->used.load(std::memory_order_acquire)};
}

std::tuple<Addr, Word> compactGetNextBlock_h(Ref region, Addr block, World) {
  Block* b = block_holding(block, region_of(region));
  // The address must be exactly the start of a block's bytes; an interior address of a region
  // block is refused too.
  if (b == nullptr || b->bytes() != block)
    raise_invalid_argument("compactGetNextBlock#", "not a block of the region");
  Block* next = b->next.load(std::memory_order_acquire);
  if (next == nullptr) return {nullptr, 0};
  return {next->bytes(), next->used.load(std::memory_order_acquire)};
}

Addr compactAllocateBlock_h(Word size, Addr previous, World) {
  check_size("compactAllocateBlock#", size);
  Block* prev = nullptr;
  if (previous != nullptr) {
    prev = pending_block(previous);
    // The previous block must be pending and have no successor yet, so the chain being imported
    // stays a single list.
    if (prev == nullptr || prev->next.load(std::memory_order_acquire) != nullptr)
      raise_invalid_argument("compactAllocateBlock#",
                             "the previous block is no block being imported");
  }
  Block* b = new_block("compactAllocateBlock#", size);
  // An imported block is filled by the caller, so its whole size counts as used.
  b->used.store(size, std::memory_order_relaxed);
  if (prev != nullptr) prev->next.store(b, std::memory_order_release);
  return b->bytes();
}

std::tuple<Ref, Addr> compactFixupPointers_h(Addr first, Addr root, World) {
  Block* b = pending_block(first);
  if (b == nullptr) return {Ref{0}, nullptr};
  Ref region{0};
  Word new_root = 0;
  bool ok = import_blocks(b, reinterpret_cast<Word>(root), region, new_root);
  // Keeps `first` live as a value until import_blocks has returned.
  asm volatile("" : : "r"(first) : "memory");
  // A failed import gives the same null pair as an unknown first block.
  if (!ok) return {Ref{0}, nullptr};
  return {region, reinterpret_cast<Addr>(new_root)};
}

Ref compactAdd_h(Ref region, Ref value, World) { return add_to_region(region, value, false); }

Ref compactAddWithSharing_h(Ref region, Ref value, World) {
  return add_to_region(region, value, true);
}

Word compactSize_h(Ref region, World) {
  return region_of(region)->total.load(std::memory_order_relaxed);
}

}  // namespace rts::prim
