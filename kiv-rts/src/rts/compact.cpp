// The compact-region engine: regions and their blocks, deep copies into them, block lists, and the
// checked import of blocks written elsewhere (Note [Compact regions] in rts/compact.hpp).
#include "rts/compact.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rts/argerror.hpp"
#include "rts/array.hpp"
#include "rts/data.hpp"
#include "rts/eval.hpp"
#include "rts/exception.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"

namespace rts {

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
constinit const StaticObj<0> hole_closure{&hole_info.info};
const Ref kHole = RTS_TAGGED(hole_closure, 1);

bool describe_compaction_failed(Ref e, std::string& text) {
  if (!is_compaction_failed(e)) return false;
  text = compaction_failed_text(e);
  return true;
}

[[noreturn]] void raise_compaction_failed(const char* text) {
  static std::once_flag once;
  std::call_once(once, [] { add_exception_describer(describe_compaction_failed); });
  raise(construct(&compaction_failed_info.info, 1, text));
}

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

/*
 * ---- The libraries of this process
 * ---------------------------------------------------------------------------------------------
 * Info pointers and static objects lie in the loaded objects (the program and its shared
 * libraries).  A region records the ones it refers to by identity (the object's build identifier,
 * or without one a digest of its file's name, size and time) and load address.
 */
constexpr unsigned kIdBytes = 32;
constexpr unsigned kMaxSegments = 8;

struct Segment {
  Word start, end;
};

struct LoadedObject {
  Word base = 0;    // where the object's addresses start (the load bias)
  Word extent = 0;  // its loadable segments end at base + extent
  Word id_len = 0;
  uint8_t id[kIdBytes] = {};
  bool program = false;  // the program itself, not one of its libraries
  unsigned segments = 0;
  Segment readable[kMaxSegments] = {};

  bool holds(Word a) const { return a >= base && a - base < extent; }
  // Whether [a, a + n) lies inside one readable segment.
  bool readable_range(Word a, Word n) const {
    for (unsigned i = 0; i < segments; i++)
      if (a >= readable[i].start && a <= readable[i].end && n <= readable[i].end - a) return true;
    return false;
  }
  bool same_identity(const uint8_t* other, Word len) const {
    return len == id_len && std::memcmp(id, other, len) == 0;
  }
};

std::mutex objects_lock;
std::vector<LoadedObject>* objects = nullptr;  // no references: plain addresses and bytes

// Reads n bytes at a, which readable_range has placed inside a readable segment of a loaded
// object.  An import probes such a segment where the writing process said an info table or a
// static constructor was; that may be memory no object owns (between two globals, which the
// address sanitizer poisons), so the bytes are copied one at a time outside its view.
__attribute__((no_sanitize("address"))) void probe(void* out, Word a, size_t n) {
  auto* o = static_cast<uint8_t*>(out);
  const auto* p = reinterpret_cast<const volatile uint8_t*>(a);
  for (size_t i = 0; i < n; i++) o[i] = p[i];
}

Word fnv(Word h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ULL;
  return h;
}

int add_object(dl_phdr_info* info, size_t, void* out) {
  LoadedObject o;
  o.base = info->dlpi_addr;
  o.program = static_cast<std::vector<LoadedObject>*>(out)->empty();  // the program comes first
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD) {
      o.extent = std::max<Word>(o.extent, ph.p_vaddr + ph.p_memsz);
      if ((ph.p_flags & PF_R) != 0 && o.segments < kMaxSegments)
        o.readable[o.segments++] = {o.base + ph.p_vaddr, o.base + ph.p_vaddr + ph.p_memsz};
    } else if (ph.p_type == PT_NOTE && o.id_len == 0) {
      // Notes: name size, descriptor size, type, then the name and descriptor, each padded to 4.
      const auto* p = reinterpret_cast<const uint8_t*>(o.base + ph.p_vaddr);
      const uint8_t* end = p + ph.p_memsz;
      while (end - p >= 12) {
        uint32_t namesz, descsz, type;
        std::memcpy(&namesz, p, 4);
        std::memcpy(&descsz, p + 4, 4);
        std::memcpy(&type, p + 8, 4);
        const uint8_t* name = p + 12;
        size_t name_pad = (size_t(namesz) + 3) & ~size_t(3);
        size_t desc_pad = (size_t(descsz) + 3) & ~size_t(3);
        if (size_t(end - name) < name_pad + desc_pad) break;
        if (type == NT_GNU_BUILD_ID && namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
            descsz > 0) {
          o.id_len = std::min<Word>(descsz, kIdBytes);
          std::memcpy(o.id, name + name_pad, o.id_len);
          break;
        }
        p = name + name_pad + desc_pad;
      }
    }
  }
  if (o.segments == 0) return 0;
  if (o.id_len == 0) {
    // No build identifier: the file's name, size and modification time stand in for it.
    std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (path.empty()) {
      char buf[4096];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
      if (n > 0) path.assign(buf, size_t(n));
    }
    struct stat st = {};
    stat(path.c_str(), &st);
    Word h = fnv(0xcbf29ce484222325ULL, path.data(), path.size());
    h = fnv(h, &st.st_size, sizeof st.st_size);
    h = fnv(h, &st.st_mtim, sizeof st.st_mtim);
    static constexpr char kMark[] = "no build id";
    std::memcpy(o.id, kMark, sizeof kMark);
    std::memcpy(o.id + 16, &h, sizeof h);
    o.id_len = 24;
  }
  static_cast<std::vector<LoadedObject>*>(out)->push_back(o);
  return 0;
}

// The first loaded object that matches; the list is read again when a library may have been
// loaded since.
template <class Match>
bool find_loaded(LoadedObject& result, Match match) {
  std::lock_guard<std::mutex> g(objects_lock);
  for (int pass = 0; pass < 2; pass++) {
    if (objects == nullptr || pass == 1) {
      auto* fresh = new std::vector<LoadedObject>;
      dl_iterate_phdr(add_object, fresh);
      delete objects;
      objects = fresh;
    }
    for (const LoadedObject& o : *objects)
      if (match(o)) {
        result = o;
        return true;
      }
  }
  return false;
}

// The loaded object holding address a, or by identity.
bool find_object(LoadedObject& result, Word a) {
  return find_loaded(result,
                     [&](const LoadedObject& o) { return o.holds(a) && o.readable_range(a, 1); });
}
bool find_object_by_identity(LoadedObject& result, const uint8_t* id, Word len) {
  return find_loaded(result, [&](const LoadedObject& o) { return o.same_identity(id, len); });
}

/*
 * ---- Tables the program holds copies of
 * ---------------------------------------------------------------------------------------------
 * Note [Tables copied into the program] in rts/compact.hpp.
 */

// A data object of a loaded object's dynamic symbol table: its place, size and name.
struct DataSymbol {
  Word start = 0, size = 0;
  std::string name;
};

// The dynamic data symbol that address a lies in, if any.
bool data_symbol(Word a, DataSymbol& s) {
  Dl_info info;
  void* entry = nullptr;  // the symbol's ElfW(Sym)
  if (dladdr1(reinterpret_cast<void*>(a), &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
      info.dli_sname == nullptr || info.dli_saddr == nullptr)
    return false;
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  Word start = reinterpret_cast<Word>(info.dli_saddr);
  if (ELF64_ST_TYPE(sym->st_info) != STT_OBJECT || a < start || a - start >= sym->st_size)
    return false;
  s = {start, sym->st_size, info.dli_sname};
  return true;
}

// Whether the n bytes at x and at y, both inside data symbols of loaded objects, are equal (read
// outside the address sanitizer's view, as probe does).
__attribute__((no_sanitize("address"))) bool same_bytes(Word x, Word y, Word n) {
  const auto* p = reinterpret_cast<const volatile uint8_t*>(x);
  const auto* q = reinterpret_cast<const volatile uint8_t*>(y);
  for (Word i = 0; i < n; i++)
    if (p[i] != q[i]) return false;
  return true;
}

// A table (or static object) held at two places: `copy`, where the program and every library use
// it, and `original`, where its library holds it; `size` bytes each.
struct Copied {
  Word copy, original, size;
};

std::mutex copies_lock;
std::vector<Copied>* program_copies = nullptr;            // found in the program so far
std::unordered_map<Word, Copied>* used_copies = nullptr;  // by the library address asked for

// The copy, made for the program, of a library's data that address a of the program lies in.
bool copy_in_program(Word a, Copied& result) {
  std::lock_guard<std::mutex> g(copies_lock);
  if (program_copies == nullptr) program_copies = new std::vector<Copied>;
  for (const Copied& c : *program_copies)
    if (a - c.copy < c.size) {
      result = c;
      return c.original != 0;
    }
  DataSymbol s;
  if (!data_symbol(a, s)) return false;
  // The same name in the loaded libraries, each searched (with what it depends on) on its own:
  // the search of a library's handle never reaches the program.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        auto* v = static_cast<std::vector<std::string>*>(out);
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) v->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  Copied c{s.start, 0, s.size};
  for (const std::string& name : names) {
    void* h = dlopen(name.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (h == nullptr) continue;
    auto o = reinterpret_cast<Word>(dlsym(h, s.name.c_str()));
    dlclose(h);
    if (o != 0 && o - s.start >= s.size && same_bytes(o, s.start, s.size)) {
      c.original = o;
      break;
    }
  }
  program_copies->push_back(c);  // or the program's own data, with no original
  result = c;
  return c.original != 0;
}

// Where this program uses the table (or static object) that its library holds at p: p itself, or
// the copy the dynamic linker binds the table's name to, found as {copy, original, size}; the
// address is copy + (p - original).  False when the name is bound to data of other bytes than the
// library's.  Answers are kept for the addresses `remember_used` is given, which an import has
// found to be tables: what a damaged or forged region names is looked up and forgotten.
bool used_address(Word p, Copied& result) {
  {
    std::lock_guard<std::mutex> g(copies_lock);
    if (used_copies != nullptr) {
      auto it = used_copies->find(p);
      if (it != used_copies->end()) {
        result = it->second;
        return true;
      }
    }
  }
  result = {p, p, 0};  // used where it is
  DataSymbol s;
  if (!data_symbol(p, s)) return true;
  auto bound = reinterpret_cast<Word>(dlsym(RTLD_DEFAULT, s.name.c_str()));
  if (bound == 0 || bound == s.start) return true;
  if (!same_bytes(bound, s.start, s.size)) return false;
  result = {bound, s.start, s.size};
  return true;
}
void remember_used(Word p, const Copied& c) {
  std::lock_guard<std::mutex> g(copies_lock);
  if (used_copies == nullptr) used_copies = new std::unordered_map<Word, Copied>;
  used_copies->emplace(p, c);
}

/*
 * ---- Blocks and regions
 * ---------------------------------------------------------------------------------------------
 */
struct Region;

struct Block {
  std::atomic<Region*> owner;  // null while an imported block belongs to no region yet
  std::atomic<Block*> next;
  Word capacity;           // exported bytes
  std::atomic<Word> used;  // the allocation point

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  Word address() { return reinterpret_cast<Word>(bytes()); }
};
static_assert(sizeof(Block) == 32);
constexpr Word kBlockDescriptor = sizeof(Block);
// Larger requests are refused before anything is allocated.
constexpr Word kMaxBlockBytes = Word(1) << 40;

struct Region {
  RTS_HEADER;
  std::atomic<Block*> first;
  Block* last;  // where adds allocate; changed under the guard
  Ref guard;    // full while no add runs
  std::atomic<Word> total;
  std::atomic<Word> block_size;
  std::atomic<ThreadObj*> adder;
  std::atomic<Word> handed_root;  // the root the next hand-out describes, or 0
};
static_assert(sizeof(Region) % sizeof(Word) == 0);

struct RegionInfoTable {
  StdInfo std;
  Info info;
};
constinit const RegionInfoTable region_table = {fixed_std_info<Region, COMPACT_NFDATA, 0>(),
                                                {nullptr}};

Region* region_of(Ref r) { return reinterpret_cast<Region*>(r.obj()); }

// The block headers.  Every block starts with a byte array of the magic word and the block's own
// address; the first block's also holds the library table.
constexpr Word kBlockMagic = 0x6b6c4262'6e676552ULL;  // "RegnbBlk"
constexpr Word kFirstMagic = 0x74734662'6e676552ULL;  // "RegnbFst"

struct LibraryEntry {
  Word base;
  Word extent;
  Word id_len;
  uint8_t id[kIdBytes];
};
static_assert(sizeof(LibraryEntry) == 56);

// A copy the writing program held of a library's data: the program's bytes [copy, copy + size)
// are the bytes at `offset` in the library of entry `library` (Note [Tables copied into the
// program]).
struct CopyEntry {
  Word copy;
  Word size;
  Word library;
  Word offset;
};

// A block header is a byte array (its header, then its length), so its fields follow the header
// words of the build's layout.  Its profiling words are 0: it is no value, and belongs to no stack.
struct BlockHeader {
  const Info* info;  // the byte array's
#ifdef KIV_PROFILING
  Word prof[kProfWords];
#endif
  Word bytes;
  Word magic;
  Word self;
};
struct FirstHeader {
  BlockHeader h;
  Word count;
  LibraryEntry libraries[kMaxRegionLibraries];
  Word copies;
  CopyEntry copy[kMaxRegionCopies];
  Word root;      // the root handed out with the blocks, or 0 (Note [Region checksum])
  Word checksum;  // of the blocks as handed out, this word read as 0
};
static_assert(offsetof(BlockHeader, bytes) == offsetof(ByteArray, bytes));
static_assert(sizeof(BlockHeader) == 8 * kHeaderWords + 24 && sizeof(FirstHeader) % 8 == 0);
// The length a block header of `size` bytes records as a byte array.
constexpr Word header_bytes(Word size) { return size - sizeof(ByteArray); }

// Words before the contents of a byte array, and before the elements of the frozen arrays: the
// header, then the length (and a boxed array's size with its cards).
constexpr Word kByteArrayWords = sizeof(ByteArray) / sizeof(Word);
constexpr Word kArrPtrsWords = sizeof(ArrPtrs) / sizeof(Word);
constexpr Word kSmallArrPtrsWords = sizeof(SmallArrPtrs) / sizeof(Word);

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

FirstHeader* first_header(Region* r) {
  return reinterpret_cast<FirstHeader*>(r->first.load(std::memory_order_acquire)->bytes());
}

// The checksum of a region's blocks (Note [Region checksum]): every block in chain order, its size
// then its bytes, with the first block's checksum word read as 0.
class Checksum {
 public:
  Checksum() : state_(XXH3_createState()) {
    if (state_ == nullptr) panic("out of memory");
    XXH3_64bits_reset(state_);
  }
  Checksum(const Checksum&) = delete;
  Checksum& operator=(const Checksum&) = delete;
  ~Checksum() { XXH3_freeState(state_); }

  // A block of `size` bytes; the first holds a whole first header.
  void block(const uint8_t* bytes, Word size, bool first) {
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
  Word digest() const { return XXH3_64bits_digest(state_); }

 private:
  XXH3_state_t* state_;
};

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
    find_loaded(o, [](const LoadedObject& x) { return x.program; });
    return o.base;
  }();
  return base;
}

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

}  // namespace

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

// The pending (imported, not yet fixed up) block whose exported bytes start at a, or null.
Block* pending_block(Addr a) {
  void* base = region_block_base(a);
  if (base == nullptr) return nullptr;
  auto* b = static_cast<Block*>(base);
  if (reinterpret_cast<Word>(a) != b->address()) return nullptr;
  return b->owner.load(std::memory_order_acquire) == nullptr ? b : nullptr;
}

}  // namespace

}  // namespace rts

/*
 * ---- The primitive operations
 * ---------------------------------------------------------------------------------------------
 */
namespace rts::prim {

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
  region_of(region)->block_size.store(round_block(size), std::memory_order_relaxed);
}

Int compactContains_h(Ref region, Ref value, World) {
  const Obj* o = value.obj();
  if (o == nullptr) return 0;
  if (!in_collected_heap(o)) return static_fieldless(o) ? 1 : 0;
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
  seal(r);
  Block* b = r->first.load(std::memory_order_acquire);
  return {b->bytes(), b->used.load(std::memory_order_acquire)};
}

std::tuple<Addr, Word> compactGetNextBlock_h(Ref region, Addr block, World) {
  Block* b = block_holding(block, region_of(region));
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
    if (prev == nullptr || prev->next.load(std::memory_order_acquire) != nullptr)
      raise_invalid_argument("compactAllocateBlock#",
                             "the previous block is no block being imported");
  }
  Block* b = new_block("compactAllocateBlock#", size);
  b->used.store(size, std::memory_order_relaxed);
  if (prev != nullptr) prev->next.store(b, std::memory_order_release);
  return b->bytes();
}

std::tuple<Ref, Addr> compactFixupPointers_h(Addr first, Addr root, World) {
  Block* b = pending_block(first);
  if (b == nullptr) return {Ref{0}, nullptr};
  Ref region{0};
  Word new_root = 0;
  bool ok;
  {
    std::lock_guard<std::mutex> g(fixup_lock);
    Importer importer;
    ok = importer.run(b, reinterpret_cast<Word>(root), region, new_root);
  }
  asm volatile("" : : "r"(first) : "memory");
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
