// The compact-region engine's import: blocks written elsewhere, checked and fixed up into a region
// of this process (Note [Importing a region] in rts/compact.hpp).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "rts/array.hpp"
#include "rts/compact_engine.hpp"
#include "rts/data.hpp"
#include "rts/eval.hpp"
#include "rts/gc.hpp"

namespace rts::compact {

/*
 * ---- Importing
 * ---------------------------------------------------------------------------------------------
 * Note [Importing a region] in rts/compact.hpp.
 */

namespace {

// What may start at a word of an imported block: nothing, a constructor of tag 1..7, an unlifted
// value (byte or frozen array), or a block header (no value).
enum Start : uint8_t { kNoStart = 0, kUnlifted = 8, kHeaderStart = 9 };

struct Imported {
  Block* block;
  Word old;                     // the block's address where it was written
  Word size;                    // its bytes
  std::vector<uint8_t> starts;  // per word of the block: a Start, or the tag of a constructor
};

struct Library {
  Word old_base, extent;
  LoadedObject now;
};

// A copy the writing program held: its bytes [old, old + size) are at `offset` in library
// `library` (an index of the import's libraries).
struct CopyRange {
  Word old, size, library, offset;
};

// An info pointer of this process, checked once per import.
struct InfoCheck {
  Word old_info;
  const Info* info;  // null: refused
};

struct StaticCheck {
  Word address;
  uint8_t tag;  // the constructor's tag, or 0: no static constructor without fields
};

// One import at a time: an import's blocks become one region's.
std::mutex fixup_lock;

class Importer {
 public:
  bool run(Block* first, Word old_root, Ref& region, Word& root) {
    if (!collect(first) || !sealed(old_root) || !read_libraries() || !locate()) return false;
    for (Imported& b : blocks_)
      if (!walk(b)) return false;
    for (Imported& b : blocks_)
      if (!relocate(b)) return false;
    if (!resolve(old_root, root)) return false;
    if (now_copies_.size() > kMaxRegionCopies) return false;
    // Accepted: the headers now describe this process, the copies it holds included.
    auto* fh = reinterpret_cast<FirstHeader*>(first->bytes());
    for (Word i = 0; i < fh->count; i++) fh->libraries[i].base = libraries_[i].now.base;
    fh->copies = now_copies_.size();
    std::memset(static_cast<void*>(fh->copy), 0, sizeof fh->copy);
    std::copy(now_copies_.begin(), now_copies_.end(), fh->copy);
    for (Imported& b : blocks_)
      reinterpret_cast<BlockHeader*>(b.block->bytes())->self = b.block->address();
    Block* last = blocks_by_chain_.back();
    region = new_region(first, last, std::max<Word>(first->capacity, round_block(0)));
    return true;
  }

 private:
  static Word word_at(const Block* b, Word off) {
    Word w;
    std::memcpy(&w, const_cast<Block*>(b)->bytes() + off, sizeof w);
    return w;
  }

  // The blocks in chain order, each starting with its header's magic word, so that blocks that
  // are no region's are refused before their bytes are read.
  bool collect(Block* first) {
    for (Block* b = first; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
      if (b->owner.load(std::memory_order_acquire) != nullptr) return false;
      Word size = b->used.load(std::memory_order_relaxed);
      bool is_first = b == first;
      if (size < (is_first ? sizeof(FirstHeader) : sizeof(BlockHeader)) || size % 8 != 0)
        return false;
      if (word_at(b, offsetof(BlockHeader, magic)) != (is_first ? kFirstMagic : kBlockMagic))
        return false;
      blocks_by_chain_.push_back(b);
      blocks_.push_back({b, 0, size, {}});
    }
    return true;
  }

  // Whether the blocks are as they were handed out (Note [Region checksum]): their checksum is
  // the first block's, and the root is the one handed out with them, if one was.
  bool sealed(Word old_root) {
    Block* first = blocks_by_chain_.front();
    Checksum sum;
    for (Block* b : blocks_by_chain_)
      sum.block(b->bytes(), b->used.load(std::memory_order_relaxed), b == first);
    if (sum.digest() != word_at(first, offsetof(FirstHeader, checksum))) return false;
    Word root = word_at(first, offsetof(FirstHeader, root));
    return root == 0 || root == old_root;
  }

  bool read_libraries() {
    Block* b = blocks_.front().block;
    FirstHeader fh;
    std::memcpy(&fh, b->bytes(), sizeof fh);
    if (fh.h.bytes != header_bytes(sizeof(FirstHeader))) return false;
    if (fh.count == 0 || fh.count > kMaxRegionLibraries) return false;
    for (Word i = 0; i < fh.count; i++) {
      const LibraryEntry& e = fh.libraries[i];
      Library lib{e.base, e.extent, {}};
      if (e.id_len == 0 || e.id_len > kIdBytes) return false;
      if (!find_object_by_identity(lib.now, e.id, e.id_len)) return false;
      if (lib.now.extent != e.extent || e.base > ~Word(0) - e.extent) return false;
      for (const Library& other : libraries_)
        if (e.base < other.old_base + other.extent && other.old_base < e.base + e.extent)
          return false;
      libraries_.push_back(lib);
    }
    // The copies the writing program held, each inside its library and apart from the others.
    if (fh.copies > kMaxRegionCopies) return false;
    for (Word k = 0; k < fh.copies; k++) {
      const CopyEntry& c = fh.copy[k];
      if (c.size == 0 || c.library >= fh.count || c.copy > ~Word(0) - c.size) return false;
      const Library& l = libraries_[c.library];
      if (c.offset > l.extent || c.size > l.extent - c.offset) return false;
      for (const CopyRange& other : copies_)
        if (c.copy < other.old + other.size && other.old < c.copy + c.size) return false;
      copies_.push_back({c.copy, c.size, c.library, c.offset});
    }
    return true;
  }

  // Where each block was written; the blocks may not overlap there.
  bool locate() {
    for (Imported& b : blocks_) {
      BlockHeader h;
      std::memcpy(&h, b.block->bytes(), sizeof h);
      bool first = &b == &blocks_.front();
      if (h.magic != (first ? kFirstMagic : kBlockMagic)) return false;
      if (!first && h.bytes != header_bytes(sizeof(BlockHeader))) return false;
      if (h.self % 8 != 0 || h.self > ~Word(0) - b.size) return false;
      b.old = h.self;
      b.starts.assign(b.size / 8, kNoStart);
    }
    std::sort(blocks_.begin(), blocks_.end(),
              [](const Imported& x, const Imported& y) { return x.old < y.old; });
    for (size_t i = 1; i < blocks_.size(); i++)
      if (blocks_[i - 1].old + blocks_[i - 1].size > blocks_[i].old) return false;
    return true;
  }

  // An address of the writing process as the address of the same data in its library in this
  // process (its index in `library`), or 0 when the region's tables cover no such address.  A copy
  // the writing program held is its original's (Note [Tables copied into the program]).
  Word in_library(Word old, Word& library) const {
    for (const CopyRange& c : copies_)
      if (old - c.old < c.size) {
        library = c.library;
        return libraries_[c.library].now.base + c.offset + (old - c.old);
      }
    for (Word i = 0; i < libraries_.size(); i++) {
      const Library& l = libraries_[i];
      if (old >= l.old_base && old - l.old_base < l.extent) {
        library = i;
        return old - l.old_base + l.now.base;
      }
    }
    return 0;
  }

  // Takes the data its library `library` holds at p, found to be a table or static object, where
  // this program uses it (c, from used_address): its address, remembered for later imports, and
  // a copy the program holds noted for the imported region's tables.
  Word take_used(Word p, Word library, const Copied& c) {
    remember_used(p, c);
    if (c.copy != c.original) {
      bool known = false;
      for (const CopyEntry& e : now_copies_) known |= e.copy == c.copy;
      if (!known)
        now_copies_.push_back({c.copy, c.size, library, c.original - libraries_[library].now.base});
    }
    return c.copy + (p - c.original);
  }

  // A constructor's info table at p, in a readable segment of library l.
  static bool constructor_table(const LoadedObject& l, Word p) {
    if (p % 8 != 0 || p < kConDescOffsetAt ||
        !l.readable_range(p - kConDescOffsetAt, kConDescOffsetAt + 8))
      return false;
    const Word t = p - kConDescOffsetAt;
    int32_t desc_offset;
    uint32_t reserved;
    StdInfo s;
    Word entry;
    probe(&desc_offset, t, 4);
    probe(&reserved, t + 4, 4);
    probe(&s, t + 8, sizeof s);
    probe(&entry, p, 8);
    if (desc_offset != 8 || reserved != 0 || entry != 0) return false;
    if (s.ptrs > (1u << 20) || s.nptrs > (1u << 20) || s.type != constr_type(s.ptrs, s.nptrs))
      return false;
    // The description "package:Module.Constructor", printable and ended inside the segment.
    bool colon = false;
    for (Word i = 0; i < 1024; i++) {
      if (!l.readable_range(p + 8 + i, 1)) return false;
      char c;
      probe(&c, p + 8 + i, 1);
      if (c == 0) return colon && i > 2;
      if (c < 0x21 || c > 0x7e) return false;
      colon |= c == ':';
    }
    return false;
  }

  // The info pointer of this process for an info pointer of the writing process, or null.
  const Info* rebase_info(Word old) {
    InfoCheck& c = info_cache_[(old >> 3) % kInfoCache];
    if (c.old_info == old && old != 0) return c.info;
    const Info* result = nullptr;
    Word library;
    if (Word p = in_library(old, library)) {
      // The table is checked where its library holds it, and taken where this program uses it:
      // a constructor's table by its layout and description, the arrays' tables by the address
      // this program uses.
      Copied c;
      if (used_address(p, c)) {
        Word now = c.copy + (p - c.original);
        const Info* known[] = {&arr_words_table.info, &mut_arr_ptrs_frozen_clean_table.info,
                               &mut_arr_ptrs_frozen_dirty_table.info,
                               &small_mut_arr_ptrs_frozen_clean_table.info,
                               &small_mut_arr_ptrs_frozen_dirty_table.info};
        for (const Info* k : known)
          if (reinterpret_cast<Word>(k) == now) result = k;
        if (result == nullptr && constructor_table(libraries_[library].now, p))
          result = reinterpret_cast<const Info*>(now);
        if (result != nullptr) take_used(p, library, c);
      }
    }
    c = {old, result};
    return result;
  }

  // Pass 1: every object of the block is whole and of a known kind; its info pointer is rebased.
  bool walk(Imported& b) {
    Word off = 0;
    while (off < b.size) {
      Word room = b.size - off;  // a multiple of 8, at least 8
      __builtin_prefetch(b.block->bytes() + off + 1024);
      const Info* info = rebase_info(word_at(b.block, off));
      if (info == nullptr) return false;
      uint32_t type = info->type();
      Word words;
      uint8_t start;
      if (is_constr_type(type)) {
        words = kHeaderWords + Word(info->std().ptrs) + info->std().nptrs;
        start = uint8_t(con_tag_of_index(con_index(info)));
      } else {
        // A byte or frozen array: its length (or reference count) follows the header.
        if (room < 8 * kByteArrayWords) return false;
        Word n = word_at(b.block, off + 8 * kHeaderWords);
        if (type == ARR_WORDS) {
          if (n > room - 8 * kByteArrayWords) return false;
          words = kByteArrayWords + (n + 7) / 8;
        } else if (type == SMALL_MUT_ARR_PTRS_FROZEN_CLEAN ||
                   type == SMALL_MUT_ARR_PTRS_FROZEN_DIRTY) {
          if (n > room / 8 - kSmallArrPtrsWords) return false;
          words = kSmallArrPtrsWords + n;
        } else {
          if (room < 8 * kArrPtrsWords || n > room / 8 - kArrPtrsWords) return false;
          Word size = word_at(b.block, off + 8 * (kHeaderWords + 1));
          if (size != n + card_words(n)) return false;
          words = kArrPtrsWords + size;
        }
        start = off == 0 ? kHeaderStart : kUnlifted;
      }
      if (off == 0 && type != ARR_WORDS) return false;
      if (words > room / 8) return false;
      b.starts[off / 8] = start;
#ifdef KIV_PROFILING
      // The writer's stack and era mean nothing in this process: an imported object counts as
      // allocated by the import (the header, as every block header, by nobody).
      Word prof[kProfWords] = {
          start == kHeaderStart ? 0 : reinterpret_cast<Word>(ctx()->ccs),
          start == kHeaderStart ? 0 : user_era.load(std::memory_order_relaxed)};
      std::memcpy(b.block->bytes() + off + 8, prof, sizeof prof);
#endif
      Word rebased = reinterpret_cast<Word>(info);
      std::memcpy(b.block->bytes() + off, &rebased, sizeof rebased);
      off += words * 8;
    }
    return true;
  }

  // Whether p (of this process) is a static constructor without fields; checked once per address.
  bool static_constructor(Word p, Word tag) {
    StaticCheck& c = static_cache_[(p >> 3) % kInfoCache];
    if (c.address != p || p == 0) {
      c = {p, 0};
      Word info_word;
      probe(&info_word, p, 8);
      LoadedObject holder;
      if (find_object(holder, info_word) && constructor_table(holder, info_word)) {
        const Info* info = reinterpret_cast<const Info*>(info_word);
        if (info->std().ptrs + info->std().nptrs == 0)
          c.tag = uint8_t(con_tag_of_index(con_index(info)));
      }
    }
    return c.tag != 0 && (tag == 0 || tag == c.tag);
  }

  // A reference of the writing process, as a reference of this one.
  bool resolve(Word old, Word& now) {
    Word tag = old & kTagMask, addr = old & ~kTagMask;
    // The block the address lies in: most references stay in the block of the last one.
    const Imported* b = last_;
    if (b == nullptr || addr - b->old >= b->size) {
      auto it = std::upper_bound(blocks_.begin(), blocks_.end(), addr,
                                 [](Word a, const Imported& x) { return a < x.old; });
      b = it != blocks_.begin() && addr - (it - 1)->old < (it - 1)->size ? &*(it - 1) : nullptr;
    }
    if (b != nullptr) {
      last_ = b;
      uint8_t start = b->starts[(addr - b->old) / 8];
      if (start == kNoStart || start == kHeaderStart) return false;
      if (tag != 0 && (start == kUnlifted || tag != start)) return false;
      now = b->block->address() + (addr - b->old) + tag;
      return true;
    }
    // A static constructor without fields of a listed library, where this program uses it.
    Word library;
    Word p = in_library(addr, library);
    if (p == 0 || p % 8 != 0 || !libraries_[library].now.readable_range(p, 8) ||
        !static_constructor(p, tag))
      return false;
    Copied c;
    if (!used_address(p, c)) return false;
    now = take_used(p, library, c) + tag;
    return true;
  }

  // Pass 2: every reference field is rebased, or the import fails.  The objects were checked by
  // pass 1, so their sizes are read as they stand.
  bool relocate(Imported& b) {
    Word off = 0;
    while (off < b.size) {
      __builtin_prefetch(b.block->bytes() + off + 1024);
      const Info* info = reinterpret_cast<const Info*>(word_at(b.block, off));
      Word words, first_ref, refs;
      uint32_t type = info->type();
      if (is_constr_type(type)) {
        first_ref = kHeaderWords;
        refs = info->std().ptrs;
        words = kHeaderWords + refs + info->std().nptrs;
      } else if (type == ARR_WORDS) {
        words = kByteArrayWords + (word_at(b.block, off + 8 * kHeaderWords) + 7) / 8;
        first_ref = refs = 0;
      } else if (type == SMALL_MUT_ARR_PTRS_FROZEN_CLEAN ||
                 type == SMALL_MUT_ARR_PTRS_FROZEN_DIRTY) {
        first_ref = kSmallArrPtrsWords;
        refs = word_at(b.block, off + 8 * kHeaderWords);
        words = kSmallArrPtrsWords + refs;
      } else {
        first_ref = kArrPtrsWords;
        refs = word_at(b.block, off + 8 * kHeaderWords);
        words = kArrPtrsWords + word_at(b.block, off + 8 * (kHeaderWords + 1));
      }
      for (Word i = 0; i < refs; i++) {
        Word at = off + (first_ref + i) * 8, now;
        if (!resolve(word_at(b.block, at), now)) return false;
        std::memcpy(b.block->bytes() + at, &now, sizeof now);
      }
      off += words * 8;
    }
    return true;
  }

  static constexpr unsigned kInfoCache = 61;
  std::vector<Imported> blocks_;         // by old address once located
  std::vector<Block*> blocks_by_chain_;  // in chain order
  const Imported* last_ = nullptr;       // the block the last reference led to
  std::vector<Library> libraries_;
  std::vector<CopyRange> copies_;      // the writing program's
  std::vector<CopyEntry> now_copies_;  // this program's, which the imported objects refer to
  InfoCheck info_cache_[kInfoCache] = {};
  StaticCheck static_cache_[kInfoCache] = {};
};

}  // namespace

// The pending (imported, not yet fixed up) block whose exported bytes start at a, or null.
Block* pending_block(Addr a) {
  void* base = region_block_base(a);
  if (base == nullptr) return nullptr;
  auto* b = static_cast<Block*>(base);
  if (reinterpret_cast<Word>(a) != b->address()) return nullptr;
  return b->owner.load(std::memory_order_acquire) == nullptr ? b : nullptr;
}

bool import_blocks(Block* first, Word old_root, Ref& region, Word& root) {
  std::lock_guard<std::mutex> g(fixup_lock);
  Importer importer;
  return importer.run(first, old_root, region, root);
}

}  // namespace rts::compact
