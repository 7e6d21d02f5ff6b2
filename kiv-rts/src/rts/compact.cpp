// The compact-region engine: regions and their blocks, and deep copies into them (Note [Compact
// regions] in rts/compact.hpp).  The loaded objects, the import of blocks written elsewhere and
// the primitive operations are in compact_objects.cpp, compact_import.cpp and compact_prim.cpp.
#include "rts/compact.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "rts/argerror.hpp"
#include "rts/array.hpp"
#include "rts/compact_engine.hpp"
#include "rts/data.hpp"
#include "rts/eval.hpp"
#include "rts/exception.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"

namespace rts::compact {

namespace {

/*
 * ---- The exception and the placeholder
 * ---------------------------------------------------------------------------------------------
 * data CompactionFailed = CompactionFailed Addr#   -- the text, a string literal
 * data Hole = Hole                                 -- what a reference field holds until filled
 */
constinit const auto compaction_failed_info =
    con_info("kiv-rts:Kiv.Rts.Exception.CompactionFailed", 0, 0, 1);
constinit const auto hole_info = con_info("kiv-rts:Kiv.Rts.Compact.Hole", 0, 0, 0);

}  // namespace

constinit const StaticObj<0> hole_closure{&hole_info.info};

namespace {

const Ref kHole = RTS_TAGGED(hole_closure, 1);

bool describe_compaction_failed(Ref e, std::string& text) {
  if (!is_compaction_failed(e)) return false;
  text = compaction_failed_text(e);
  return true;
}

}  // namespace

[[noreturn]] void raise_compaction_failed(const char* text) {
  static std::once_flag once;
  std::call_once(once, [] { add_exception_describer(describe_compaction_failed); });
  raise(construct(&compaction_failed_info.info, 1, text));
}

namespace {

// The text naming what cannot be placed in a region, by closure type.
const char* refusal_text(uint32_t type) {
  if (is_fun_type(type)) return "compaction failed: a function cannot be placed in a region";
  switch (type) {
    case PAP:
      return "compaction failed: a partial application cannot be placed in a region";
    case MUT_VAR_CLEAN:
    case MUT_VAR_DIRTY:
      return "compaction failed: a mutable variable cannot be placed in a region";
    case MVAR_CLEAN:
    case MVAR_DIRTY:
      return "compaction failed: a synchronising variable (MVar) cannot be placed in a region";
    case TVAR:
      return "compaction failed: a transactional variable cannot be placed in a region";
    case MUT_ARR_PTRS_CLEAN:
    case MUT_ARR_PTRS_DIRTY:
    case SMALL_MUT_ARR_PTRS_CLEAN:
    case SMALL_MUT_ARR_PTRS_DIRTY:
      return "compaction failed: a mutable array cannot be placed in a region";
    case WEAK:
      return "compaction failed: a weak pointer cannot be placed in a region";
    case TSO:
      return "compaction failed: a thread cannot be placed in a region";
    case STACK:
      return "compaction failed: a stack cannot be placed in a region";
    case COMPACT_NFDATA:
      return "compaction failed: a compact region cannot be placed in a region";
    case BCO:
      return "compaction failed: interpreted code cannot be placed in a region";
    default:
      return "compaction failed: an object of the run-time layer (a stable name, a prompt tag, "
             "...) "
             "cannot be placed in a region";
  }
}

}  // namespace

/*
 * ---- Blocks and regions
 * ---------------------------------------------------------------------------------------------
 */

namespace {

struct RegionInfoTable {
  StdInfo std;
  Info info;
};
constinit const RegionInfoTable region_table = {fixed_std_info<Region, COMPACT_NFDATA, 0>(),
                                                {nullptr}};

}  // namespace

Region* region_of(Ref r) { return reinterpret_cast<Region*>(r.obj()); }

// A block of at least `capacity` exported bytes, owned by nobody yet: whole pages with its
// descriptor.  Its bytes are not cleared: adds write every byte up to the allocation point, and an
// import's filler writes the bytes it is given.  A block that cannot be had (capacity at most
// kMaxBlockBytes, checked before) raises the size error of the operation.
constexpr Word kPage = 4096;
Block* new_block(const char* operation, Word capacity) {
  void* p = alloc_region_block((kBlockDescriptor + capacity + kPage - 1) & ~(kPage - 1));
  if (p == nullptr)
    raise_invalid_argument(operation, "size too large: " + std::to_string(capacity) +
                                          " (no block of that size can be had)");
  auto* b = static_cast<Block*>(p);
  b->owner.store(nullptr, std::memory_order_relaxed);
  b->next.store(nullptr, std::memory_order_relaxed);
  b->capacity = (region_block_size(p) - kBlockDescriptor) & ~Word(7);
  b->used.store(0, std::memory_order_relaxed);
  return b;
}

void write_header(Block* b, bool first) {
  auto* h = reinterpret_cast<BlockHeader*>(b->bytes());
  h->bytes = header_bytes(first ? sizeof(FirstHeader) : sizeof(BlockHeader));
#ifdef KIV_PROFILING
  h->prof[0] = h->prof[1] = 0;
#endif
  h->magic = first ? kFirstMagic : kBlockMagic;
  h->self = b->address();
  h->info = &arr_words_table.info;
  if (first) {
    auto* fh = reinterpret_cast<FirstHeader*>(h);
    fh->count = 0;
    std::memset(static_cast<void*>(fh->libraries), 0, sizeof fh->libraries);
    fh->copies = 0;
    std::memset(static_cast<void*>(fh->copy), 0, sizeof fh->copy);
    fh->root = fh->checksum = 0;
  }
  b->used.store(first ? sizeof(FirstHeader) : sizeof(BlockHeader), std::memory_order_release);
}

namespace {

FirstHeader* first_header(Region* r) {
  return reinterpret_cast<FirstHeader*>(r->first.load(std::memory_order_acquire)->bytes());
}

}  // namespace

Checksum::Checksum() : state_(XXH3_createState()) {
  if (state_ == nullptr) panic("out of memory");
  XXH3_64bits_reset(state_);
}

Checksum::~Checksum() { XXH3_freeState(state_); }

void Checksum::block(const uint8_t* bytes, Word size, bool first) {
  XXH3_64bits_update(state_, &size, sizeof size);
  if (!first) {
    XXH3_64bits_update(state_, bytes, size);
    return;
  }
  constexpr Word at = offsetof(FirstHeader, checksum);
  static constexpr Word zero = 0;
  XXH3_64bits_update(state_, bytes, at);
  XXH3_64bits_update(state_, &zero, sizeof zero);
  XXH3_64bits_update(state_, bytes + at + sizeof zero, size - at - sizeof zero);
}

Word Checksum::digest() const { return XXH3_64bits_digest(state_); }

// Stamps the region's blocks as they are handed out: the root noted for this hand-out (or 0), then
// the checksum of everything.
void seal(Region* r) {
  Block* first = r->first.load(std::memory_order_acquire);
  FirstHeader* fh = first_header(r);
  fh->root = r->handed_root.exchange(0, std::memory_order_acq_rel);
  Checksum sum;
  for (Block* b = first; b != nullptr; b = b->next.load(std::memory_order_acquire))
    sum.block(b->bytes(), b->used.load(std::memory_order_acquire), b == first);
  fh->checksum = sum.digest();
}

namespace {

// The entry of loaded object o in the region's table of libraries, added unless it is there.
Word library_entry(FirstHeader* fh, const LoadedObject& o) {
  for (Word i = 0; i < fh->count; i++)
    if (fh->libraries[i].base == o.base) return i;
  if (fh->count == kMaxRegionLibraries)
    raise_compaction_failed("compaction failed: a region refers to the data of too many libraries");
  LibraryEntry& e = fh->libraries[fh->count];
  e.base = o.base;
  e.extent = o.extent;
  e.id_len = o.id_len;
  std::memcpy(e.id, o.id, kIdBytes);
  return fh->count++;
}

// The load address of the program itself.
Word program_base() {
  static const Word base = [] {
    LoadedObject o;
    find_program(o);
    return o.base;
  }();
  return base;
}

}  // namespace

// Records where the data at address a (an info table or a static object) comes from in the
// region's tables, unless they cover it already: its library, or for a copy the program holds,
// the copy and the library of the original (Note [Tables copied into the program]).
void record_library(Region* r, Word a) {
  FirstHeader* fh = first_header(r);
  for (Word k = 0; k < fh->copies; k++)
    if (a - fh->copy[k].copy < fh->copy[k].size) return;
  for (Word i = 0; i < fh->count; i++) {
    const LibraryEntry& e = fh->libraries[i];
    // The program's range holds copies too, which are not the program's own data.
    if (a >= e.base && a - e.base < e.extent && e.base != program_base()) return;
  }
  LoadedObject o;
  if (!find_object(o, a))
    raise_compaction_failed(
        "compaction failed: an object refers to data outside every loaded library");
  Copied c;
  if (o.program && copy_in_program(a, c)) {
    LoadedObject lib;
    if (!find_object(lib, c.original))
      raise_compaction_failed(
          "compaction failed: an object refers to data outside every loaded library");
    if (fh->copies == kMaxRegionCopies)
      raise_compaction_failed(
          "compaction failed: a region refers to too many tables the program holds copies of");
    Word i = library_entry(fh, lib);
    fh->copy[fh->copies++] = {c.copy, c.size, i, c.original - lib.base};
    return;
  }
  library_entry(fh, o);
}

Word round_block(Word size) { return std::max<Word>(size, sizeof(FirstHeader)); }

Ref new_region(Block* first, Block* last, Word block_size) {
  Ref guard = prim::newMVar_h(World{});
  prim::putMVar_h(guard, kHole, World{});
  Obj* o = alloc(sizeof(Region) / sizeof(Word));
  auto* r = reinterpret_cast<Region*>(o);
  r->first.store(first, std::memory_order_relaxed);
  r->last = last;
  r->guard = guard;
  Word total = 0;
  for (Block* b = first; b != nullptr; b = b->next.load(std::memory_order_relaxed))
    total += b->capacity;
  r->total.store(total, std::memory_order_relaxed);
  r->block_size.store(block_size, std::memory_order_relaxed);
  r->adder.store(nullptr, std::memory_order_relaxed);
  r->handed_root.store(0, std::memory_order_relaxed);
  o->info.store(&region_table.info, std::memory_order_release);
  for (Block* b = first; b != nullptr; b = b->next.load(std::memory_order_relaxed))
    b->owner.store(r, std::memory_order_release);
  return Ref::make(o, 0);
}

// The block of region r (any region when r is null) that address a lies in, or null.
Block* block_holding(const void* a, Region* r) {
  void* base = region_block_base(a);
  if (base == nullptr) return nullptr;
  auto* b = static_cast<Block*>(base);
  Region* owner = b->owner.load(std::memory_order_acquire);
  if (owner == nullptr || (r != nullptr && owner != r)) return nullptr;
  Word p = reinterpret_cast<Word>(a);
  return p >= b->address() && p - b->address() < b->capacity ? b : nullptr;
}

bool static_fieldless(const Obj* o) {
  const StdInfo& s = o->info_acquire()->std();
  return is_constr_type(s.type) && s.ptrs + s.nptrs == 0 && !in_collected_heap(o);
}

/*
 * ---- Copying
 * ---------------------------------------------------------------------------------------------
 */

namespace {

// Keeps adds to one region one at a time, and refuses an add inside an add on the same thread.
class AddGuard {
 public:
  explicit AddGuard(Region* r) : r_(r) {
    ThreadObj* me = current_thread();
    if (r->adder.load(std::memory_order_acquire) == me)
      raise_compaction_failed(
          "compaction failed: a value being added to a region adds to that region itself");
    prim::takeMVar_h(r->guard, World{});
    r->adder.store(me, std::memory_order_release);
  }
  AddGuard(const AddGuard&) = delete;
  AddGuard& operator=(const AddGuard&) = delete;
  ~AddGuard() {
    r_->adder.store(nullptr, std::memory_order_release);
    prim::putMVar_h(r_->guard, kHole, World{});
  }

 private:
  Region* r_;
};

// From original objects to their copies (tagged), for adds that keep sharing.  Addresses only:
// every original stays reachable from the value being added while the add runs.
class ShareMap {
 public:
  ShareMap() : slots_(2 * 1024, 0), mask_(1023) {}
  Word find(const Obj* o) const {
    Word k = reinterpret_cast<Word>(o);
    for (Word i = hash(k);; i = (i + 1) & mask_) {
      Word key = slots_[2 * i];
      if (key == k) return slots_[2 * i + 1];
      if (key == 0) return 0;
    }
  }
  void insert(const Obj* o, Word copy) {
    if (2 * (count_ + 1) > mask_ + 1) grow();
    put(reinterpret_cast<Word>(o), copy);
    count_++;
  }

 private:
  Word hash(Word k) const { return ((k >> 3) * 0x9E3779B97F4A7C15ULL >> 20) & mask_; }
  void put(Word k, Word v) {
    Word i = hash(k);
    while (slots_[2 * i] != 0) i = (i + 1) & mask_;
    slots_[2 * i] = k;
    slots_[2 * i + 1] = v;
  }
  void grow() {
    std::vector<Word> old;
    old.swap(slots_);
    mask_ = 2 * mask_ + 1;
    slots_.assign(2 * (mask_ + 1), 0);
    for (size_t i = 0; i < old.size(); i += 2)
      if (old[i] != 0) put(old[i], old[i + 1]);
  }
  std::vector<Word> slots_;
  Word mask_;
  Word count_ = 0;
};

class Copier {
 public:
  Copier(Region* r, bool sharing) : region_(r), sharing_(sharing) {
    block_ = r->last;
    cursor_ = block_->address() + block_->used.load(std::memory_order_relaxed);
    limit_ = block_->address() + block_->capacity;
    stack_.reserve(64);
  }

  Ref add(Ref value) {
    Word result = kHole.bits;
    stack_.push_back({&result, value, 0});
    while (!stack_.empty()) {
      CopyTask p = stack_.back();
      stack_.pop_back();
      *p.slot = copy(p.original, p.depth);
    }
    return Ref{result};
  }

 private:
  struct CopyTask {
    Word* slot;  // where the copy's reference goes
    Ref original;
    Word depth;  // references from the root along the path
  };
  struct Checkpoint {
    const Obj* original = nullptr;
    Word copy = 0;
  };

  // Makes everything written so far part of the block's walkable objects.
  void publish() { block_->used.store(cursor_ - block_->address(), std::memory_order_release); }

  Word* allocate(Word bytes) {
    if (bytes > limit_ - cursor_) next_block(bytes);
    Word* p = reinterpret_cast<Word*>(cursor_);
    cursor_ += bytes;
    return p;
  }

  void next_block(Word bytes) {
    publish();
    Block* b = new_block(sharing_ ? "compactAddWithSharing#" : "compactAdd#",
                         std::max<Word>(region_->block_size.load(std::memory_order_relaxed),
                                        bytes + sizeof(BlockHeader)));
    write_header(b, false);
    b->owner.store(region_, std::memory_order_release);
    region_->total.fetch_add(b->capacity, std::memory_order_relaxed);
    block_->next.store(b, std::memory_order_release);
    region_->last = block_ = b;
    cursor_ = b->address() + b->used.load(std::memory_order_relaxed);
    limit_ = b->address() + b->capacity;
  }

  // An info pointer or static object the region's library table covers already?
  void note(const void* p) {
    Word a = reinterpret_cast<Word>(p);
    const void*& slot = known_[(a >> 4) & 63];
    if (slot == p) return;
    publish();
    record_library(region_, a);
    slot = p;
  }

  [[noreturn]] void refuse(uint32_t type) {
    publish();
    raise_compaction_failed(refusal_text(type));
  }

  // The copy of one value, as the reference to store.
  Word copy(Ref r, Word depth) {
    if (!r.evaluated()) {
      publish();
      r = eval(r);
    }
    const Obj* o = r.obj();
    const Info* info = o->info_acquire();
    const StdInfo& s = info->std();
    Word words, first_ref, refs;
    unsigned tag = 0;
    bool cards = false;
    const Info* copy_info = info;
    if (is_constr_type(s.type)) {
      if (s.ptrs + s.nptrs == 0) {
        if (known_[(reinterpret_cast<Word>(o) >> 4) & 63] == o) return r.bits;
        if (static_fieldless(o)) {
          note(o);
          return r.bits;
        }
      }
      words = kHeaderWords + s.ptrs + s.nptrs;
      first_ref = kHeaderWords;
      refs = s.ptrs;
      tag = con_tag_of_index(con_index(info));
    } else if (s.type == ARR_WORDS) {
      Word bytes = reinterpret_cast<const ByteArray*>(o)->bytes;
      words = kByteArrayWords + (bytes + 7) / 8;
      first_ref = refs = 0;
    } else if (s.type == MUT_ARR_PTRS_FROZEN_CLEAN || s.type == MUT_ARR_PTRS_FROZEN_DIRTY) {
      const auto* a = reinterpret_cast<const ArrPtrs*>(o);
      words = kArrPtrsWords + a->size;
      first_ref = kArrPtrsWords;
      refs = a->ptrs;
      cards = true;
      copy_info = &mut_arr_ptrs_frozen_clean_table.info;
    } else if (s.type == SMALL_MUT_ARR_PTRS_FROZEN_CLEAN ||
               s.type == SMALL_MUT_ARR_PTRS_FROZEN_DIRTY) {
      words = kSmallArrPtrsWords + reinterpret_cast<const SmallArrPtrs*>(o)->ptrs;
      first_ref = kSmallArrPtrsWords;
      refs = words - kSmallArrPtrsWords;
      copy_info = &small_mut_arr_ptrs_frozen_clean_table.info;
    } else {
      refuse(s.type);
    }
    note(copy_info);
    if (sharing_) {
      if (Word c = share_.find(o)) return c;
    } else if (refs != 0 && depth != 0) {
      const Checkpoint& cp = checkpoints_[63 - __builtin_clzll(depth)];
      if (cp.original == o) return cp.copy;
    }
    Word* dst = allocate(words * sizeof(Word));
    dst[0] = reinterpret_cast<Word>(copy_info);
    const Word* src = o->words();
    if (words <= 8) {
      for (Word i = 1; i < words; i++) dst[i] = src[i];
    } else {
      std::memcpy(dst + 1, src + 1, (words - 1) * sizeof(Word));
    }
    Word copy = reinterpret_cast<Word>(dst) | tag;
    if (sharing_) {
      share_.insert(o, copy);
    } else if (refs != 0 && ((depth + 1) & depth) == 0) {
      checkpoints_[63 - __builtin_clzll(depth + 1)] = {o, copy};
    }
    if (refs == 0) {
      publish();
      return copy;
    }
    if (cards)  // a boxed array's copy is clean: every card 0
      std::memset(dst + first_ref + refs, 0, (words - first_ref - refs) * sizeof(Word));
    // Fields that are evaluated constructors without references of their own are copied at once;
    // the others hold the placeholder until their turn comes (Note [Compact regions]).
    Word* fields = dst + first_ref;
    for (Word i = 0; i < refs; i++) {
      Word child = fields[i];
      fields[i] = kHole.bits;
      if (!sharing_ && (child & kTagMask) != 0) {
        const Obj* c = reinterpret_cast<const Obj*>(child & ~kTagMask);
        const Info* ci = c->info_acquire();
        const StdInfo& cs = ci->std();
        if (cs.ptrs == 0 && cs.nptrs != 0 && is_constr_type(cs.type) &&
            known_[(reinterpret_cast<Word>(ci) >> 4) & 63] == ci) {
          Word n = kHeaderWords + cs.nptrs;
          if (n * sizeof(Word) <= limit_ - cursor_) {
            Word* leaf = reinterpret_cast<Word*>(cursor_);
            cursor_ += n * sizeof(Word);
            for (Word k = 0; k < n; k++) leaf[k] = c->words()[k];
            fields[i] = reinterpret_cast<Word>(leaf) | (child & kTagMask);
            continue;
          }
        }
      }
      pending_[pending_count_++ & 63] = {i, child};
    }
    publish();
    // The rest, first field on top.
    Word n = pending_count_;
    pending_count_ = 0;
    if (n > 64) {  // more than the small buffer holds: push them all in the slow way
      for (Word i = refs; i-- > 0;)
        if (Word(fields[i]) == kHole.bits)
          stack_.push_back({fields + i, Ref{src[first_ref + i]}, depth + 1});
      return copy;
    }
    for (Word k = n; k-- > 0;)
      stack_.push_back({fields + pending_[k].index, Ref{pending_[k].child}, depth + 1});
    return copy;
  }

  Region* region_;
  bool sharing_;
  Block* block_;
  Word cursor_, limit_;
  std::vector<CopyTask, TracedAllocator<CopyTask>> stack_;
  const void* known_[64] = {};
  Checkpoint checkpoints_[64];
  struct Child {
    Word index, child;
  };
  Child pending_[64];  // the fields of the object being copied that wait for their turn
  Word pending_count_ = 0;
  ShareMap share_;
};

}  // namespace

Ref add_to_region(Ref region, Ref value, bool sharing) {
  Region* r = region_of(region);
  AddGuard guard(r);
  Copier copier(r, sharing);
  Ref result = copier.add(value);
  asm volatile("" : : "r"(value.bits), "r"(region.bits) : "memory");
  return result;
}

void check_size(const char* operation, Word size) {
  if (size > kMaxBlockBytes)
    raise_invalid_argument(operation, "size too large: " + std::to_string(size));
}

}  // namespace rts::compact

namespace rts {

using namespace compact;

void note_handed_out_root(Ref region, Ref root) {
  region_of(region)->handed_root.store(root.bits, std::memory_order_release);
}

bool seal_blocks(uint8_t* const* blocks, const Word* sizes, size_t count, Word root) {
  if (count == 0 || sizes[0] < sizeof(FirstHeader)) return false;
  std::memcpy(blocks[0] + offsetof(FirstHeader, root), &root, sizeof root);
  Checksum sum;
  for (size_t i = 0; i < count; i++) sum.block(blocks[i], sizes[i], i == 0);
  Word digest = sum.digest();
  std::memcpy(blocks[0] + offsetof(FirstHeader, checksum), &digest, sizeof digest);
  return true;
}

bool is_compaction_failed(Ref e) {
  return !e.null() && e.obj()->info_relaxed() == &compaction_failed_info.info;
}

const char* compaction_failed_text(Ref e) {
  return reinterpret_cast<const char*>(raw_field(e.obj(), 0));
}

}  // namespace rts
