// The parts the sources of the compact-region engine share (Note [Compact regions] in
// rts/compact.hpp): the loaded objects and the tables the program holds copies of
// (compact_objects.cpp), the layout of blocks and regions with the copying that fills them
// (compact.cpp), the import of blocks written elsewhere (compact_import.cpp); the primitive
// operations (compact_prim.cpp) stand on them.  Nothing here is for the libraries above.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rts/array.hpp"
#include "rts/compact.hpp"
#include "rts/context.hpp"
#include "rts/layout.hpp"
#include "rts/object.hpp"

struct XXH3_state_s;

// Shared by these sources alone: not exported from the library.
#pragma GCC visibility push(hidden)
namespace rts::compact {

// ---- The libraries of this process (compact_objects.cpp)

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

// The loaded object holding address a; the one of the given identity; the program itself.
bool find_object(LoadedObject& result, Word a);
bool find_object_by_identity(LoadedObject& result, const uint8_t* id, Word len);
bool find_program(LoadedObject& result);
// Reads n bytes at a inside a readable segment of a loaded object, unseen by the address sanitizer.
void probe(void* out, Word a, size_t n);

// A table (or static object) held at two places: `copy`, where the program and every library use
// it, and `original`, where its library holds it; `size` bytes each.
struct Copied {
  Word copy, original, size;
};

// The copy, made for the program, of a library's data that address a of the program lies in.
bool copy_in_program(Word a, Copied& result);
// Where this program uses the table its library holds at p, and the answers kept for later.
bool used_address(Word p, Copied& result);
void remember_used(Word p, const Copied& c);

// ---- Blocks and regions, and copying into them (compact.cpp)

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

// What a reference field holds until it is filled (data Hole = Hole).
extern const StaticObj<0> hole_closure;

// Raises CompactionFailed with the text, a string literal.
[[noreturn]] void raise_compaction_failed(const char* text);

Region* region_of(Ref r);
// A block of at least `capacity` exported bytes, owned by nobody yet: whole pages with its
// descriptor.  Its bytes are not cleared: adds write every byte up to the allocation point, and an
// import's filler writes the bytes it is given.  A block that cannot be had (capacity at most
// kMaxBlockBytes, checked before) raises the size error of the operation.
Block* new_block(const char* operation, Word capacity);
// Writes the block's header and sets its allocation point after it.
void write_header(Block* b, bool first);
// A region's block size for a size asked: at least a whole first header.
Word round_block(Word size);
// A region of the given chain of blocks, which it owns from now on.
Ref new_region(Block* first, Block* last, Word block_size);
// Records where the data at address a (an info table or a static object) comes from in the
// region's tables, unless they cover it already: its library, or for a copy the program holds,
// the copy and the library of the original (Note [Tables copied into the program]).
void record_library(Region* r, Word a);
// Stamps the region's blocks as they are handed out: the root noted for this hand-out (or 0), then
// the checksum of everything.
void seal(Region* r);
// The block of region r (any region when r is null) that address a lies in, or null.
Block* block_holding(const void* a, Region* r);
// Whether o is a static constructor without fields, which regions refer to where it is.
bool static_fieldless(const Obj* o);
// Refuses a size no block can have with the size error of the operation.
void check_size(const char* operation, Word size);
// Adds a deep copy of the value to the region (Note [Compact regions]).
Ref add_to_region(Ref region, Ref value, bool sharing);

// The checksum of a region's blocks (Note [Region checksum]): every block in chain order, its size
// then its bytes, with the first block's checksum word read as 0.
class Checksum {
 public:
  Checksum();
  Checksum(const Checksum&) = delete;
  Checksum& operator=(const Checksum&) = delete;
  ~Checksum();

  // A block of `size` bytes; the first holds a whole first header.
  void block(const uint8_t* bytes, Word size, bool first);
  Word digest() const;

 private:
  XXH3_state_s* state_;
};

// ---- Importing (compact_import.cpp)

// The pending (imported, not yet fixed up) block whose exported bytes start at a, or null.
Block* pending_block(Addr a);
// Checks the blocks chained from `first` and makes them a region (Note [Importing a region]),
// one import at a time: the region and the root's new address, or false when they are refused.
bool import_blocks(Block* first, Word old_root, Ref& region, Word& root);

}  // namespace rts::compact
#pragma GCC visibility pop
