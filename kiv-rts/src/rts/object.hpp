// References, pointer tags, heap objects and info tables: the value model of the run-time layer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rts {

/*
 * Glossary
 *   word            64 bits (Word).  Objects are whole words, 8-byte aligned.
 *   reference       a Ref: one word, an object's address with a pointer tag in its low three bits.
 *   info pointer    an object's first word: the address of the Info inside its info table.
 *   info table      static data around the info pointer.  Below it the standard record (StdInfo:
 *                   pointer count, non-pointer count, closure type, SRT word), which the heap
 *                   inspector reads; what lies further below and above depends on the kind.
 *   closure type    what kind of object it is, numbered as the inspector numbers them.
 *   header          the info pointer, and for thunks, AP and selector thunks one more word (aux);
 *                   header_words() gives its size.
 *   payload         the words after the header: reference fields first, then raw words.
 *   pointer count   how many payload words are references (ptrs).
 *   non-pointer count  how many raw payload words follow them (nptrs).
 *   raw word        a payload word that is not a reference: a number, a character, an address.
 *   evaluated       a reference with a tag 1..7; tag 0 means "may be unevaluated".
 *   unlifted object an object that is its own value and never a computation: an array, a
 *                   variable, a thread.  References to it stay untagged.
 */

using Word = uint64_t;

/*
 * Note [Profiling layout]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * Built with KIV_PROFILING (cmake -DKIV_PROFILING=ON, `make test-prof`), every object header has
 * two more words right after the info pointer: the cost-centre stack that was current when the
 * object was allocated, and the era it was allocated in (rts/prof.hpp).  Every field of every
 * object therefore lies 16 bytes further from the object's start:
 *
 *              plain                      profiling
 *   word 0     info pointer               info pointer
 *   word 1     first payload word (aux)   cost-centre stack
 *   word 2                                era
 *   word 3                                first payload word (aux)
 *
 * and every info table has two more words in front of its standard record (StdInfo), so what lies
 * below the standard record (a constructor's description offset, a function's record) lies 16
 * bytes further below the info pointer.  Code reaches fields through kHeaderWords and the C++
 * object types (whose header is RTS_HEADER), never through a number of its own; the plain build's
 * layouts stay exactly as they were (kProfWords is 0 there).
 */
#ifdef KIV_PROFILING
inline constexpr unsigned kProfWords = 2;
// The header of an object laid out as a C++ type: the info pointer and the two profiling words.
#define RTS_HEADER               \
  std::atomic<const Info*> info; \
  ::rts::Word prof_ccs;          \
  ::rts::Word prof_era
#else
inline constexpr unsigned kProfWords = 0;
#define RTS_HEADER std::atomic<const Info*> info
#endif
/// Words of the standard header (the info pointer, and the profiling words of that build).
inline constexpr unsigned kHeaderWords = 1 + kProfWords;

/*
 * A reference is one 64-bit word: the address of an 8-byte-aligned object with a pointer tag in its
 * low three bits.
 *
 *    63                                        3 2     0
 *   +-------------------------------------------+-------+
 *   |               object address              |  tag  |
 *   +-------------------------------------------+-------+
 *
 *   tag 0     may be unevaluated: call eval() before looking inside.
 *   tag 1..7  evaluated.  A constructor carries its number (1..6; 7 means "7 or above, read the
 *             number from the info table").  A function value or partial application carries its
 *             arity, 7 meaning "7 or more".
 *
 * Ref is an aggregate on purpose: `Ref{reinterpret_cast<Word>(&obj) + tag}` is folded by the
 * compiler into a relocation, so static data holding tagged references needs no start-up code (see
 * RTS_TAGGED).  Comparison is of the whole word, tag included.
 */
constexpr Word kTagMask = 7;

// Machinery instantiated per C++ function (info tables, call adaptors) stays inside the library
// that instantiates it: nothing depends on its identity, and exporting thousands of such symbols
// only slows loading down.
#define RTS_INTERNAL __attribute__((visibility("hidden")))

struct Obj;
struct Info;

struct Ref {
  Word bits;

  constexpr unsigned tag() const { return unsigned(bits & kTagMask); }
  constexpr bool evaluated() const { return (bits & kTagMask) != 0; }
  Obj* obj() const { return reinterpret_cast<Obj*>(bits & ~kTagMask); }
  constexpr bool null() const { return bits == 0; }

  [[nodiscard]] static Ref make(const void* object, unsigned tag) {
    return Ref{reinterpret_cast<Word>(object) | tag};
  }
  friend constexpr bool operator==(Ref a, Ref b) { return a.bits == b.bits; }
};
static_assert(sizeof(Ref) == 8 && alignof(Ref) == 8);

// A tagged reference to a static object, usable in `constinit` data.  Above the run-time layer the
// tag is a constructor's (`RTS_TAGGED(cell, KT::op_colon_tag)`), never a number.
#define RTS_TAGGED(object, tag) (::rts::Ref{reinterpret_cast<::rts::Word>(&(object)) + (tag)})
// A reference to a static object that carries no tag, usable in `constinit` data: a static thunk,
// evaluated when demanded, or an unlifted object (an array), whose references are never tagged.
#define RTS_UNTAGGED(object) (::rts::Ref{reinterpret_cast<::rts::Word>(&(object))})

/*
 * Closure types, numbered as the heap inspector reads them.
 */
enum ClosureType : uint32_t {
  INVALID_OBJECT = 0,
  CONSTR = 1,
  CONSTR_1_0 = 2,
  CONSTR_0_1 = 3,
  CONSTR_2_0 = 4,
  CONSTR_1_1 = 5,
  CONSTR_0_2 = 6,
  CONSTR_NOCAF = 7,
  FUN = 8,
  FUN_1_0 = 9,
  FUN_0_1 = 10,
  FUN_2_0 = 11,
  FUN_1_1 = 12,
  FUN_0_2 = 13,
  FUN_STATIC = 14,
  THUNK = 15,
  THUNK_1_0 = 16,
  THUNK_0_1 = 17,
  THUNK_2_0 = 18,
  THUNK_1_1 = 19,
  THUNK_0_2 = 20,
  THUNK_STATIC = 21,
  THUNK_SELECTOR = 22,
  BCO = 23,
  AP = 24,
  PAP = 25,
  AP_STACK = 26,
  IND = 27,
  IND_STATIC = 28,
  RET_BCO = 29,
  RET_SMALL = 30,
  RET_BIG = 31,
  RET_FUN = 32,
  UPDATE_FRAME = 33,
  CATCH_FRAME = 34,
  UNDERFLOW_FRAME = 35,
  STOP_FRAME = 36,
  BLOCKING_QUEUE = 37,
  BLACKHOLE = 38,
  MVAR_CLEAN = 39,
  MVAR_DIRTY = 40,
  TVAR = 41,
  ARR_WORDS = 42,
  MUT_ARR_PTRS_CLEAN = 43,
  MUT_ARR_PTRS_DIRTY = 44,
  MUT_ARR_PTRS_FROZEN_DIRTY = 45,
  MUT_ARR_PTRS_FROZEN_CLEAN = 46,
  MUT_VAR_CLEAN = 47,
  MUT_VAR_DIRTY = 48,
  WEAK = 49,
  PRIM = 50,
  MUT_PRIM = 51,
  TSO = 52,
  STACK = 53,
  TREC_CHUNK = 54,
  ATOMICALLY_FRAME = 55,
  CATCH_RETRY_FRAME = 56,
  CATCH_STM_FRAME = 57,
  WHITEHOLE = 58,
  SMALL_MUT_ARR_PTRS_CLEAN = 59,
  SMALL_MUT_ARR_PTRS_DIRTY = 60,
  SMALL_MUT_ARR_PTRS_FROZEN_DIRTY = 61,
  SMALL_MUT_ARR_PTRS_FROZEN_CLEAN = 62,
  COMPACT_NFDATA = 63,
  CONTINUATION = 64,
  N_CLOSURE_TYPES = 65,
};

constexpr bool is_constr_type(uint32_t t) { return t - CONSTR <= CONSTR_NOCAF - CONSTR; }
constexpr bool is_fun_type(uint32_t t) { return t - FUN <= FUN_STATIC - FUN; }
/// THUNK .. THUNK_STATIC only: the thunks of C++ functions and constants.
constexpr bool is_thunk_type(uint32_t t) { return t - THUNK <= THUNK_STATIC - THUNK; }
/// Every computation not yet claimed: thunks, selector thunks and suspended applications (AP).
constexpr bool is_suspended_type(uint32_t t) {
  return is_thunk_type(t) || t == THUNK_SELECTOR || t == AP;
}
constexpr bool is_ind_type(uint32_t t) { return t == IND || t == IND_STATIC; }

/*
 * The closure type of an object of a given layout: the family's generic type (CONSTR, FUN, THUNK),
 * or the specialised one that follows it for the five small layouts.  The three families number
 * them alike: generic, then _1_0, _0_1, _2_0, _1_1, _0_2.
 */
constexpr uint32_t sized_closure_type(uint32_t generic, uint32_t ptrs, uint32_t nptrs) {
  if (ptrs == 1 && nptrs == 0) return generic + 1;
  if (ptrs == 0 && nptrs == 1) return generic + 2;
  if (ptrs == 2 && nptrs == 0) return generic + 3;
  if (ptrs == 1 && nptrs == 1) return generic + 4;
  if (ptrs == 0 && nptrs == 2) return generic + 5;
  return generic;
}
static_assert(CONSTR_0_2 == CONSTR + 5 && FUN_0_2 == FUN + 5 && THUNK_0_2 == THUNK + 5);

/*
 * Info tables.  Every object starts with its info pointer.  The 16 bytes before the info pointer
 * are the standard record the heap inspector reads; what lies further below depends on the kind,
 * and what lies at and after the info pointer is ours.
 *
 *   offset   constructor                 function                     thunk, selector, AP
 *   -40                                  slow-apply offset (s32)
 *   -32                                  argument bitmap (u64)
 *   -24      description offset (s32)    function type (u32)
 *   -20                                  arity (u32)
 *   -16      pointer count (u32)         pointer count               pointer count
 *   -12      non-pointer count (u32)     non-pointer count           non-pointer count
 *    -8      closure type (u32)          closure type                closure type
 *    -4      constructor number from 0   SRT word (0)                SRT word (0)
 *  ---------------------------------------------------------------------------------------- info
 * ptr 0      entry (unused)              generic call                code +8      description text
 * direct call                 the black-hole twin (below) +16 argument kinds, result shape
 *
 * For frames the first eight bytes (-16) are instead the small bitmap word: size in bits 0..5, then
 * one bit per payload word, 1 for a raw word.
 *
 * A constructor's description text follows its info pointer directly, so the description offset at
 * info - 24 is always 8 (the distance from info to the text).
 */
struct StdInfo {
#ifdef KIV_PROFILING
  Word prof[2];  // the two profiling words in front of the record (zero: no descriptions)
  constexpr StdInfo(uint32_t p = 0, uint32_t n = 0, uint32_t t = 0, uint32_t s = 0)
      : prof{0, 0}, ptrs(p), nptrs(n), type(t), srt(s) {}
#endif
  uint32_t ptrs;
  uint32_t nptrs;
  uint32_t type;
  uint32_t srt;
};
static_assert(sizeof(StdInfo) == 16 + 8 * kProfWords);

// What an info pointer addresses: the code of a thunk, the generic call of a function, else
// nothing.  The generic call takes its arguments: it clears each word of `args` as it reads it
// (Note [Generic application takes its arguments] in rts/fun.hpp).
using ThunkCode = Ref (*)(Obj* self);
using GenericCall = void (*)(Obj* self, Word* args, Word* results);

union Entry {
  const void* none;
  ThunkCode code;
  GenericCall call;

  constexpr Entry(std::nullptr_t = nullptr) : none(nullptr) {}
  constexpr Entry(ThunkCode c) : code(c) {}
  constexpr Entry(GenericCall c) : call(c) {}
};

/*
 * Note [Layout puns]
 * ~~~~~~~~~~~~~~~~~~
 * Info tables and objects are laid out as the heap inspector reads them, so a few accesses reach
 * deliberately outside the C++ subobject they start from.  These are all of them; static_asserts
 * beside each table type pin the offsets they rely on.
 *   - Info::std() and Info::layout_word() read the 16 bytes below an Info, which belong to the
 *     enclosing table (StdInfoTable, ConInfoTable, ThunkInfoTable, FunInfoTable, FrameInfoTable).
 *   - con_desc() reads the description offset 24 bytes below a constructor's Info.
 *   - fun_table() goes back from an Info to the FunInfoTable around it (a container-of cast).
 *   - blackhole_twin() and twin_original() step 24 bytes between the two Infos of a
 *     ThunkInfoTable.
 *   - Obj::words() views any object as an array of words, and objects with a C++ type of their
 *     own (ThreadObj, Stack, ByteArray, StaticObj) are reached from an Obj* by a cast.
 *   - thunk_aux() treats the second header word as an atomic word (std::atomic_ref).
 */
struct Info {
  Entry entry;

  const StdInfo& std() const { return reinterpret_cast<const StdInfo*>(this)[-1]; }
  uint32_t type() const { return std().type; }
  // Frames: the small bitmap word that shares its place with the pointer and non-pointer counts.
  Word layout_word() const { return reinterpret_cast<const Word*>(this)[-2]; }
};

// The info table of an object that needs nothing but the standard record.
struct StdInfoTable {
  StdInfo std;
  Info info;
};
static_assert(offsetof(StdInfoTable, info) == sizeof(StdInfo));

/*
 * Heap objects: the info pointer, then (for updatable objects) one more header word, then the
 * payload: reference fields first, then raw fields.
 */
struct Obj {
  RTS_HEADER;

  const Info* info_relaxed() const { return info.load(std::memory_order_relaxed); }
  const Info* info_acquire() const { return info.load(std::memory_order_acquire); }
  Word* words() { return reinterpret_cast<Word*>(this); }
  const Word* words() const { return reinterpret_cast<const Word*>(this); }
};
#ifndef KIV_PROFILING
static_assert(sizeof(Obj) == 8 && std::atomic<const Info*>::is_always_lock_free);
#else
static_assert(sizeof(Obj) == 24 && std::atomic<const Info*>::is_always_lock_free);
#endif

/// The header size, in words, of an object of the given closure type in the plain layout: 2 for
/// the updatable kinds (the info pointer and aux), 1 for the rest.
constexpr unsigned header_words_plain(uint32_t type) {
  switch (type) {
    case THUNK:
    case THUNK_1_0:
    case THUNK_0_1:
    case THUNK_2_0:
    case THUNK_1_1:
    case THUNK_0_2:
    case THUNK_SELECTOR:
    case AP:
    case AP_STACK:
      return 2;
    default:
      return 1;
  }
}
/// The header size, in words, of an object of the given closure type in this build's layout.
constexpr unsigned header_words(uint32_t type) { return kProfWords + header_words_plain(type); }
/// Words before the payload of a thunk, selector thunk or AP: the header and aux.
inline constexpr unsigned kThunkHeaderWords = kHeaderWords + 1;

/*
 * The standard record of a run-time object of fixed size laid out as the C++ type T, of closure
 * type Type, whose payload holds Ptrs references the inspector enumerates and raw words for the
 * rest.  The counts come from the type, so they cannot drift from it.
 */
template <class T, uint32_t Type, uint32_t Ptrs>
constexpr StdInfo fixed_std_info() {
  static_assert(sizeof(T) % sizeof(Word) == 0, "an object is a whole number of words");
  constexpr uint32_t payload = uint32_t(sizeof(T) / sizeof(Word)) - header_words(Type);
  static_assert(Ptrs <= payload, "more references than payload words");
  return StdInfo{Ptrs, payload - Ptrs, Type, 0};
}

/*
 * What a reference leads to, read from its info table now.  The answer may change at once for an
 * object another thread evaluates: a suspended computation becomes a black hole, then an
 * indirection.  r must not be null.
 */
inline uint32_t closure_type(Ref r) { return r.obj()->info_acquire()->type(); }
inline bool is_constr(Ref r) { return is_constr_type(closure_type(r)); }
inline bool is_fun(Ref r) { return is_fun_type(closure_type(r)); }
inline bool is_pap(Ref r) { return closure_type(r) == PAP; }
/// A thunk of any form (of a C++ function, a constant, a selector thunk, an AP) not yet claimed.
inline bool is_thunk(Ref r) { return is_suspended_type(closure_type(r)); }
inline bool is_blackhole(Ref r) { return closure_type(r) == BLACKHOLE; }
inline bool is_ind(Ref r) { return is_ind_type(closure_type(r)); }

/*
 * ---- Constructors -------------------------------------------------------------------------------
 */
constexpr unsigned kMaxTag = 7;

/// The tag of constructor number `index` counted from 0.
constexpr unsigned con_tag_of_index(uint32_t index) {
  return index < kMaxTag - 1 ? index + 1 : kMaxTag;
}

/// The closure type the inspector expects for a constructor layout.
constexpr uint32_t constr_type(uint32_t ptrs, uint32_t nptrs) {
  return ptrs == 0 && nptrs == 0 ? uint32_t(CONSTR_NOCAF) : sized_closure_type(CONSTR, ptrs, nptrs);
}

template <size_t N>
struct ConInfoTable {
  int32_t desc_offset;
  uint32_t reserved;
  StdInfo std;
  Info info;
  char desc[N];
};
static_assert(offsetof(ConInfoTable<1>, std) == 8);
#ifndef KIV_PROFILING
static_assert(offsetof(ConInfoTable<1>, info) - offsetof(ConInfoTable<1>, desc_offset) == 24);
#else
static_assert(offsetof(ConInfoTable<1>, info) - offsetof(ConInfoTable<1>, desc_offset) == 40);
#endif
static_assert(offsetof(ConInfoTable<1>, desc) - offsetof(ConInfoTable<1>, info) == 8);
/// How far below a constructor's info pointer its description offset lies.
inline constexpr size_t kConDescOffsetAt = 8 + sizeof(StdInfo);

/// The info table of constructor `index` (from 0) with the given description and field counts.
template <size_t N>
constexpr ConInfoTable<N> con_info(const char (&desc)[N], uint32_t index, uint32_t ptrs,
                                   uint32_t nptrs) {
  ConInfoTable<N> t{8, 0, {ptrs, nptrs, constr_type(ptrs, nptrs), index}, {nullptr}, {}};
  for (size_t i = 0; i < N; i++) t.desc[i] = desc[i];
  return t;
}

inline uint32_t con_index(const Info* info) { return info->std().srt; }
inline const char* con_desc(const Info* info) {
  int32_t off =
      *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(info) - kConDescOffsetAt);
  return reinterpret_cast<const char*>(info) + off;
}

// A static object of N payload words; constructors without fields are StaticObj<0>.
#ifndef KIV_PROFILING
template <size_t N>
struct StaticObj {
  std::atomic<const Info*> info;
  Word payload[N];
};
template <>
struct StaticObj<0> {
  std::atomic<const Info*> info;
};
#else
// The same initialisers, `{&info, {payload...}}`, fill the profiling words with 0: a static
// object belongs to no cost-centre stack.
template <size_t N>
struct StaticObj {
  RTS_HEADER;
  Word payload[N];
  constexpr StaticObj(const Info* i, std::array<Word, N> p = {})
      : info(i), prof_ccs(0), prof_era(0), payload{} {
    for (size_t k = 0; k < N; k++) payload[k] = p[k];
  }
};
template <>
struct StaticObj<0> {
  RTS_HEADER;
  constexpr StaticObj(const Info* i) : info(i), prof_ccs(0), prof_era(0) {}
};
#endif

/*
 * ---- Checks of the debug build ------------------------------------------------------------------
 * Built with KIV_DEBUG, field accessors check the index against the info table of the constructor
 * or function value they read, and that a reference is read from a reference slot and a raw word
 * from a raw one; they refuse to read a thunk (whose header is two words) as if it were either.
 * Constructors check their field counts and tag, and application checks the kind of every
 * argument against the function's.  A failed check is a panic.  Without KIV_DEBUG they cost nothing.
 */
[[noreturn]] void panic(const char* message);

#ifdef KIV_DEBUG
#define RTS_CHECK(cond, message) \
  ((cond) ? (void)0 : ::rts::panic("check failed: " message " (" __FILE__ ")"))
#else
#define RTS_CHECK(cond, message) ((void)0)
#endif

/// Payload word i of a constructor object exists.
inline void check_field(const Obj* o, unsigned i) {
  (void)o;
  (void)i;
  RTS_CHECK(!is_constr_type(o->info_relaxed()->type()) ||
                i < o->info_relaxed()->std().ptrs + o->info_relaxed()->std().nptrs,
            "field index beyond the constructor's fields");
}

/// Payload word i of a constructor or function value exists and holds a reference (is_ref) or a
/// raw word; other objects with a one-word header are not described by their counts and pass.
inline void check_slot(const Obj* o, unsigned i, bool is_ref) {
  (void)o;
  (void)i;
  (void)is_ref;
#ifdef KIV_DEBUG
  const StdInfo& s = o->info_relaxed()->std();
  if (is_constr_type(s.type) || is_fun_type(s.type)) {
    RTS_CHECK(i < s.ptrs + s.nptrs, "field index beyond the object's fields");
    if (is_ref) {
      RTS_CHECK(i < s.ptrs, "a raw field read as a reference");
    } else {
      RTS_CHECK(i >= s.ptrs, "a reference field read as a raw word");
    }
  } else {
    RTS_CHECK(header_words_plain(s.type) == 1, "a field of a thunk read past its two-word header");
  }
#endif
}

/*
 * ---- Field access -------------------------------------------------------------------------------
 * Fields are numbered from 0 after the header.  `init_*` stores into an object under construction,
 * before its reference is handed out; objects are immutable afterwards.
 */
inline Word* payload(Obj* o, unsigned header = kHeaderWords) { return o->words() + header; }
/// Reference field i of a constructor or closure.
inline Ref field(const Obj* o, unsigned i) {
  check_slot(o, i, true);
  return Ref{o->words()[kHeaderWords + i]};
}
/// Raw field i of a constructor or closure (counted with the reference fields before it).
inline Word raw_field(const Obj* o, unsigned i) {
  check_slot(o, i, false);
  return o->words()[kHeaderWords + i];
}
inline void init_field(Obj* o, unsigned i, Ref r) { o->words()[kHeaderWords + i] = r.bits; }
inline void init_raw(Obj* o, unsigned i, Word w) { o->words()[kHeaderWords + i] = w; }

/// Narrow raw fields occupy the low bytes of their slot; the rest of the slot is left alone.
template <class T>
inline T narrow_field(const Obj* o, unsigned i) {
  check_slot(o, i, false);
  T v;
  std::memcpy(&v, &o->words()[kHeaderWords + i], sizeof v);
  return v;
}
template <class T>
inline void init_narrow(Obj* o, unsigned i, T v) {
  std::memcpy(&o->words()[kHeaderWords + i], &v, sizeof v);
}

}  // namespace rts
