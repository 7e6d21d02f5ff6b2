// Module Kiv.Exts.Heap: decoding heap objects into GenClosure descriptions
// (Note [Decoding heap objects] in Heap.hpp).
#include "Kiv/Exts/Heap.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Kiv/Exts/Heap/Messages.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Exts::Heap {

using rts::Ref;
using rts::World;
namespace HeapMessages = Messages;
namespace KB = Kiv::Internal::Base;
namespace Derived = Kiv::Internal::Derived;
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;
namespace Tuple = Kiv::Tuple;

KIV_SELECTOR(getClosureData, 0);

// The call stacks of the three errors: fixed texts, which programs compare.
KIV_CALL_SITE(weak_less, "error", "kiv-introspect", "Kiv.Exts.Heap",
              "libraries/kiv-introspect/Kiv/Exts/Heap", 336, 18, 336, 23);
KIV_CALL_SITE(weak_more, "error", "kiv-introspect", "Kiv.Exts.Heap",
              "libraries/kiv-introspect/Kiv/Exts/Heap", 334, 35, 334, 40);
KIV_CALL_SITE(thread_label, "error", "kiv-introspect", "Kiv.Exts.Heap",
              "libraries/kiv-introspect/Kiv/Exts/Heap", 351, 48, 351, 53);

namespace {

// Where the fields of an info table's standard record lie from its start in this build's layout:
// behind the two profiling words there (the layout of Kiv.Exts.Heap.InfoTableProf).  Live objects
// and the records callers pass are read in it.
constexpr size_t kRecordFieldsAt = 8 * rts::kProfWords;

// ---- Failures -----------------------------------------------------------------------------------

// The user error of a failed check, raised now.
[[noreturn]] void fail(Ref message) {
  Kiv::Internal::IO::Exception::ioError(Kiv::Internal::Stack::emptyCallStack,
                                        Kiv::Internal::IO::Exception::userError(message), World{});
  __builtin_unreachable();
}
[[noreturn]] void fail(const char* text) { fail(Derived::text(text, KT::Nil)); }
[[noreturn]] void fail(const char* text, int64_t count) {
  fail(Derived::text(text, Kiv::Internal::Show::itos(count)));
}
[[noreturn]] void error(Ref stack, Ref message) {
  Kiv::Internal::Exception::error(stack, message);
  __builtin_unreachable();
}

// ---- Lists --------------------------------------------------------------------------------------

bool is_nil(Ref l) { return rts::con_number(l) == KT::Nil_con; }

// How many cells the list has, counting no further than `limit`.
int64_t count_upto(Ref list, int64_t limit) {
  int64_t n = 0;
  for (Ref l = rts::eval(list); n < limit && !is_nil(l); l = rts::eval(KT::op_colon_field<1>(l)))
    n++;
  return n;
}
int64_t length(Ref list) { return count_upto(list, INT64_MAX); }
Ref nth(Ref list, int64_t k) {
  Ref l = rts::eval(list);
  for (; k > 0; k--) l = rts::eval(KT::op_colon_field<1>(l));
  return KT::op_colon_field<0>(l);
}
Ref head(Ref list) { return nth(list, 0); }
Ref tail(Ref list) { return KT::op_colon_field<1>(rts::eval(list)); }

// The words of the copy.
uint64_t word_count(Ref words) { return rts::byte_array_size(words) / sizeof(uint64_t); }
uint64_t word_at(Ref words, uint64_t i) { return rts::load_bytes<uint64_t>(words, int64_t(8 * i)); }

// The words from i on, as Word boxes, made as the list is walked.
Ref words_from(Ref words, uint64_t i) {
  if (i >= word_count(words)) return KT::Nil;
  return KT::op_colon(KT::W_h(word_at(words, i)), rts::thunk<words_from>(words, i + 1));
}
// The non-pointer words: the words after the header and as many more as there are references.
Ref words_after_pointers(Ref words, Ref pts, uint64_t header) {
  return words_from(words, header + uint64_t(length(pts)));
}

// The references of the snapshot as boxes, made as the list is walked.
Ref boxes_from(Ref refs, int64_t i) {
  if (i >= rts::array_size(refs)) return KT::Nil;
  return KT::op_colon(Closures::Box(rts::read_array(refs, i)), rts::thunk<boxes_from>(refs, i + 1));
}

uint32_t low(uint64_t w) { return uint32_t(w); }
uint32_t high(uint64_t w) { return uint32_t(w >> 32); }

// Every reference of the snapshot as a box, and the words from `from` on: the lists of an object
// of a few fields, made at once when its description is built.
Ref all_boxes(Ref refs) {
  Ref out = KT::Nil;
  for (int64_t i = rts::array_size(refs); i-- > 0;)
    out = KT::op_colon(Closures::Box(rts::read_array(refs, i)), out);
  return out;
}
Ref all_words(Ref words, uint64_t from) {
  Ref out = KT::Nil;
  for (uint64_t i = word_count(words); i-- > from;)
    out = KT::op_colon(KT::W_h(word_at(words, i)), out);
  return out;
}

// The references of the object being decoded: the snapshot's array (the heap-object decoder), or
// the caller's list of b.
struct Pointers {
  Ref array;
  Ref list;

  int64_t count_upto(int64_t limit) const {
    return array.null() ? ::Kiv::Exts::Heap::count_upto(list, limit)
                        : std::min(rts::array_size(array), limit);
  }
  int64_t length() const { return count_upto(INT64_MAX); }
  // The list of b: the caller's, or the snapshot's references boxed as the list is walked.
  Ref as_list() const { return array.null() ? list : rts::thunk<boxes_from>(array, int64_t{0}); }
};

// ---- The descriptions, built when they are demanded ------------------------------------------

Ref build_constr(Ref itbl, Ref pts, Ref npts, Ref names) {
  return Closures::ConstrClosure(itbl, pts, npts, rts::selector(Tuple::Tuple3_slot[0], names),
                                 rts::selector(Tuple::Tuple3_slot[1], names),
                                 rts::selector(Tuple::Tuple3_slot[2], names));
}
template <Ref (*K)(Ref, Ref, Ref)>
Ref build3(Ref itbl, Ref pts, Ref npts) {
  return K(itbl, pts, npts);
}
// The same from a snapshot: the references boxed and the non-pointer words, at once.
Ref build_constr_from(Ref itbl, Ref refs, Ref words, Ref names) {
  Ref t = rts::eval(names);
  return Closures::ConstrClosure(
      itbl, all_boxes(refs), all_words(words, 1 + uint64_t(rts::array_size(refs))),
      Tuple::Tuple3_field<0>(t), Tuple::Tuple3_field<1>(t), Tuple::Tuple3_field<2>(t));
}
template <Ref (*K)(Ref, Ref, Ref)>
Ref build3_from(Ref itbl, Ref refs, Ref words, uint64_t header) {
  return K(itbl, all_boxes(refs), all_words(words, header + uint64_t(rts::array_size(refs))));
}

// The same from an object that never changes, read where it is (Note [Decoding heap objects]):
// its references boxed and its raw words, as its info table counts them.  These loops are most of
// the work of describing a constructor; the constructor functions they call are inline.
Ref object_boxes(const rts::Obj* o, uint32_t ptrs) {
  Ref out = KT::Nil;
  for (uint32_t i = ptrs; i-- > 0;)
    out = KT::op_colon(Closures::Box(rts::Ref{o->words()[rts::kHeaderWords + i]}), out);
  return out;
}
Ref object_words(const rts::Obj* o, uint32_t ptrs, uint32_t nptrs) {
  Ref out = KT::Nil;
  for (uint32_t i = ptrs + nptrs; i-- > ptrs;)
    out = KT::op_colon(KT::W_h(o->words()[rts::kHeaderWords + i]), out);
  return out;
}
// `known` is the object's entry of the info-table cache (below): its decoded record and names.
Ref build_constr_object(Ref known, Ref object) {
  const rts::Obj* o = object.obj();
  const rts::StdInfo& s = o->info_relaxed()->std();
  Ref t = rts::eval(Known_field_names(known));
  return Closures::ConstrClosure(Known_field_itbl(known), object_boxes(o, s.ptrs),
                                 object_words(o, s.ptrs, s.nptrs), Tuple::Tuple3_field<0>(t),
                                 Tuple::Tuple3_field<1>(t), Tuple::Tuple3_field<2>(t));
}
Ref build_fun_object(Ref known, Ref object) {
  const rts::Obj* o = object.obj();
  const rts::StdInfo& s = o->info_relaxed()->std();
  return Closures::FunClosure(Known_field_itbl(known), object_boxes(o, s.ptrs),
                              object_words(o, s.ptrs, s.nptrs));
}
template <Ref (*K)(Ref, Ref)>
Ref build_head(Ref itbl, Ref pts) {
  return K(itbl, head(pts));
}
template <Ref (*K)(Ref, uint32_t, uint32_t, Ref, Ref)>
Ref build_application(Ref itbl, uint64_t word, Ref pts) {
  return K(itbl, low(word), high(word), head(pts), tail(pts));
}
Ref build_ap_stack(Ref itbl, Ref pts) {
  return Closures::APStackClosure(itbl, head(pts), tail(pts));
}
Ref build_bco(Ref itbl, Ref pts, uint64_t word, Ref bitmap) {
  return Closures::BCOClosure(itbl, nth(pts, 0), nth(pts, 1), nth(pts, 2), low(word), high(word),
                              bitmap);
}
Ref build_blocking_queue(Ref itbl, Ref pts) {
  return Closures::BlockingQueueClosure(itbl, nth(pts, 0), nth(pts, 1), nth(pts, 2), nth(pts, 3));
}
Ref build_mvar(Ref itbl, Ref pts) {
  return Closures::MVarClosure(itbl, nth(pts, 0), nth(pts, 1), nth(pts, 2));
}
Ref build_arr_words(Ref itbl, Ref words, uint64_t header) {
  return Closures::ArrWordsClosure(itbl, word_at(words, header), words_from(words, header + 1));
}
Ref build_mut_arr(Ref itbl, uint64_t ptrs, uint64_t size, Ref pts) {
  return Closures::MutArrClosure(itbl, ptrs, size, pts);
}
Ref build_small_mut_arr(Ref itbl, uint64_t ptrs, Ref pts) {
  return Closures::SmallMutArrClosure(itbl, ptrs, pts);
}
Ref build_weak(Ref itbl, Ref pts) {
  int64_t n = count_upto(pts, 6);
  if (n > 5)
    error(weak_more_stack,
          Derived::text(HeapMessages::kWeakMore, Kiv::Internal::Show::itos(length(pts))));
  Ref link = n == 5 ? KB::Just(nth(pts, 4)) : KB::Nothing;
  return Closures::WeakClosure(itbl, nth(pts, 0), nth(pts, 1), nth(pts, 2), nth(pts, 3), link);
}

// The scalar fields of a thread object, read when the action runs, at the offsets of the plain
// layout and 16 bytes further in the profiling layout (the words of this build's objects).
struct ThreadFields {
  uint16_t what_next, why_blocked;
  uint32_t flags;
  uint64_t id;
  uint32_t saved_errno, dirty;
  int64_t alloc_limit;
  uint32_t tot_stack_size;
};
constexpr uint64_t kThreadWords = 17 + rts::kProfWords;  // the last field read ends at 132 (+16)
constexpr uint64_t kStackMinWords = 2 + rts::kProfWords;
constexpr uint64_t kAt = 8 * rts::kProfWords;  // where the plain layout's offsets move

Ref build_tso(Ref itbl, Ref pts, const ThreadFields* f) {
  int64_t n = count_upto(pts, 8);
  if (n > 7) error(thread_label_stack, Derived::text(HeapMessages::kThreadLabel, KT::Nil));
  Ref label = n == 7 ? KB::Just(nth(pts, 6)) : KB::Nothing;
  return Closures::TSOClosure(itbl, nth(pts, 0), nth(pts, 1), nth(pts, 2), nth(pts, 3), nth(pts, 4),
                              nth(pts, 5), label, Closures::detail::what_next(f->what_next),
                              Closures::detail::why_blocked(f->why_blocked),
                              Closures::detail::tso_flags(f->flags), f->id, f->saved_errno,
                              f->dirty, f->alloc_limit, f->tot_stack_size, KB::Nothing);
}
// The fields travel in a byte array, so that the thunk holds them without a capture each.
Ref build_tso_from(Ref itbl, Ref pts, Ref fields) {
  return build_tso(itbl, pts,
                   reinterpret_cast<const ThreadFields*>(rts::byte_array_contents(fields)));
}

// ---- The dispatch -------------------------------------------------------------------------------

// Where a constructor's names come from: the triple known already, the caller's action, or the
// description of the info table whose record is at `record`.
struct NameSource {
  Ref known;
  Ref action;
  rts::Addr record;
};

Ref names(const NameSource& n) {
  if (!n.known.null()) return n.known;
  return n.action.null() ? Utils::detail::names_of(n.record, sizeof(rts::StdInfo))
                         : rts::run_io(n.action);
}

template <class T>
T read_at(Ref words, uint64_t offset) {
  return rts::load_bytes<T>(words, int64_t(offset));
}

/*
 * The description of the object of info table itbl, words `words` and references p, by its
 * closure type.
 */
Ref dispatch(const NameSource& source, Ref itbl, Ref words, const Pointers& p) {
  itbl = rts::eval(itbl);
  Ref tipe =
      rts::eval(rts::field(itbl.obj(), Kiv::Exts::Heap::InfoTable::Types::StgInfoTable_slot[3]));
  uint32_t type = ClosureTypes::ClosureType_mirror(tipe);
  uint64_t header = rts::header_words(type);
  uint64_t n = word_count(words);
  // The payload words: the words after the header.
  uint64_t payload = n > header ? n - header : 0;
  auto has_pointer = [&] { return p.count_upto(1) == 1; };
  switch (type) {
    case rts::CONSTR:
    case rts::CONSTR_1_0:
    case rts::CONSTR_0_1:
    case rts::CONSTR_2_0:
    case rts::CONSTR_1_1:
    case rts::CONSTR_0_2:
    case rts::CONSTR_NOCAF: {
      Ref triple = names(source);
      if (!p.array.null()) return rts::thunk<build_constr_from>(itbl, p.array, words, triple);
      Ref npts = rts::thunk<words_after_pointers>(words, p.list, header);
      return rts::thunk<build_constr>(itbl, p.list, npts, triple);
    }
    case rts::FUN:
    case rts::FUN_1_0:
    case rts::FUN_0_1:
    case rts::FUN_2_0:
    case rts::FUN_1_1:
    case rts::FUN_0_2:
    case rts::FUN_STATIC:
    case rts::THUNK:
    case rts::THUNK_1_0:
    case rts::THUNK_0_1:
    case rts::THUNK_2_0:
    case rts::THUNK_1_1:
    case rts::THUNK_0_2:
    case rts::THUNK_STATIC: {
      bool fun = rts::is_fun_type(type);
      if (!p.array.null()) {
        return fun ? rts::thunk<build3_from<Closures::FunClosure>>(itbl, p.array, words, header)
                   : rts::thunk<build3_from<Closures::ThunkClosure>>(itbl, p.array, words, header);
      }
      Ref npts = rts::thunk<words_after_pointers>(words, p.list, header);
      return fun ? rts::thunk<build3<Closures::FunClosure>>(itbl, p.list, npts)
                 : rts::thunk<build3<Closures::ThunkClosure>>(itbl, p.list, npts);
    }
    case rts::THUNK_SELECTOR:
      if (!has_pointer()) fail(HeapMessages::kSelectorPtrs);
      return rts::thunk<build_head<Closures::SelectorClosure>>(itbl, p.as_list());
    case rts::BCO: {
      int64_t k = p.count_upto(3);
      if (k < 3) fail(HeapMessages::kBcoPtrs, k);
      if (payload < 4) fail(HeapMessages::kBcoWords, int64_t(payload));
      return rts::thunk<build_bco>(itbl, p.as_list(), word_at(words, header + 3),
                                   rts::thunk<words_from>(words, header + 4));
    }
    case rts::AP:
    case rts::PAP: {
      bool ap = type == rts::AP;
      if (!has_pointer()) fail(ap ? HeapMessages::kApPtrs : HeapMessages::kPapPtrs);
      if (payload < 2) fail(ap ? HeapMessages::kApWords : HeapMessages::kPapWords);
      uint64_t w = word_at(words, header);
      return ap ? rts::thunk<build_application<Closures::APClosure>>(itbl, w, p.as_list())
                : rts::thunk<build_application<Closures::PAPClosure>>(itbl, w, p.as_list());
    }
    case rts::AP_STACK:
      if (!has_pointer()) fail(HeapMessages::kApStackPtrs);
      return rts::thunk<build_ap_stack>(itbl, p.as_list());
    case rts::IND:
    case rts::IND_STATIC:
      if (!has_pointer())
        fail(type == rts::IND ? HeapMessages::kIndPtrs : HeapMessages::kIndStaticPtrs);
      return rts::thunk<build_head<Closures::IndClosure>>(itbl, p.as_list());
    case rts::BLOCKING_QUEUE:
      if (p.count_upto(5) != 4) return Closures::UnsupportedClosure(itbl);
      return rts::thunk<build_blocking_queue>(itbl, p.as_list());
    case rts::BLACKHOLE:
      if (!has_pointer()) fail(HeapMessages::kBlackholePtrs);
      return rts::thunk<build_head<Closures::BlackholeClosure>>(itbl, p.as_list());
    case rts::MVAR_CLEAN:
    case rts::MVAR_DIRTY: {
      int64_t k = p.count_upto(3);
      if (k < 3) fail(HeapMessages::kMVarPtrs, k);
      return rts::thunk<build_mvar>(itbl, p.as_list());
    }
    case rts::ARR_WORDS:
      if (payload < 1) fail(HeapMessages::kArrWordsWords, 0);
      return rts::thunk<build_arr_words>(itbl, words, header);
    case rts::MUT_ARR_PTRS_CLEAN:
    case rts::MUT_ARR_PTRS_DIRTY:
    case rts::MUT_ARR_PTRS_FROZEN_DIRTY:
    case rts::MUT_ARR_PTRS_FROZEN_CLEAN:
      if (payload < 2) fail(HeapMessages::kMutArrWords, int64_t(payload));
      return rts::thunk<build_mut_arr>(itbl, word_at(words, header), word_at(words, header + 1),
                                       p.as_list());
    case rts::MUT_VAR_CLEAN:
    case rts::MUT_VAR_DIRTY:
      if (!has_pointer()) fail(HeapMessages::kMutVarPtrs, 0);
      return rts::thunk<build_head<Closures::MutVarClosure>>(itbl, p.as_list());
    case rts::WEAK: {
      int64_t k = p.count_upto(4);
      if (k < 4)
        error(weak_less_stack,
              Derived::text(HeapMessages::kWeakLess, Kiv::Internal::Show::itos(k)));
      return rts::thunk<build_weak>(itbl, p.as_list());
    }
    case rts::TSO: {
      int64_t k = p.count_upto(6);
      if (k < 6) fail(HeapMessages::kTsoPtrs, k);
      if (n < kThreadWords) fail(HeapMessages::kTsoWords, int64_t(n));
      Ref fields = rts::new_byte_array(sizeof(ThreadFields));
      auto* f = reinterpret_cast<ThreadFields*>(rts::byte_array_contents(fields));
      *f = {read_at<uint16_t>(words, kAt + 32), read_at<uint16_t>(words, kAt + 40),
            read_at<uint32_t>(words, kAt + 36), read_at<uint64_t>(words, kAt + 56),
            read_at<uint32_t>(words, kAt + 64), read_at<uint32_t>(words, kAt + 68),
            read_at<int64_t>(words, kAt + 120), read_at<uint32_t>(words, kAt + 128)};
      return rts::thunk<build_tso_from>(itbl, p.as_list(), fields);
    }
    case rts::STACK: {
      if (p.count_upto(1) != 0) fail(HeapMessages::kStackPtrs, p.length());
      if (n < kStackMinWords) fail(HeapMessages::kStackWords, int64_t(n));
      return Closures::StackClosure(itbl, read_at<uint32_t>(words, kAt + 8),
                                    read_at<uint8_t>(words, kAt + 12),
                                    read_at<uint8_t>(words, kAt + 13));
    }
    case rts::SMALL_MUT_ARR_PTRS_CLEAN:
    case rts::SMALL_MUT_ARR_PTRS_DIRTY:
    case rts::SMALL_MUT_ARR_PTRS_FROZEN_DIRTY:
    case rts::SMALL_MUT_ARR_PTRS_FROZEN_CLEAN:
      if (payload < 1) fail(HeapMessages::kSmallMutArrWords, 0);
      return rts::thunk<build_small_mut_arr>(itbl, word_at(words, header), p.as_list());
    default:
      return Closures::UnsupportedClosure(itbl);
  }
}

// ---- The decoders -------------------------------------------------------------------------------

/*
 * Note [Info-table cache]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * A live object's info table is constant data, and what the decoder makes of it, the decoded record
 * and (for a constructor) the suspended triple of names, depends on nothing else.  The heap-object
 * decoder keeps both per info pointer in a small table of slots, each holding one Known (Heap.data:
 * the decoded record, the names, the info record's address) or nothing; an entry is made whole
 * before it is published, so a reader takes a slot with one load and compares its key.  Two kinds that share a slot take turns.
 * Decodings of objects of one kind so share one decoded record and decode a description text once,
 * which nobody can tell from a fresh copy each time.  Words given by a caller are not cached: their
 * info table may be memory the caller changes.
 */
constexpr size_t kKnownSlots = 1024;

std::atomic<rts::Word>* known_slots() {
  static auto* slots = static_cast<std::atomic<rts::Word>*>(
      rts::alloc_traced(kKnownSlots * sizeof(std::atomic<rts::Word>)));
  return slots;
}

// The entry of the info table whose record is at `record`.
Ref known(rts::Addr record, uint32_t type) {
  std::atomic<rts::Word>& slot =
      known_slots()[(reinterpret_cast<uintptr_t>(record) >> 4) % kKnownSlots];
  Ref entry{slot.load(std::memory_order_acquire)};
  if (!entry.null() && Known_field_record(entry) == record) return entry;
  Ref itbl = InfoTable::detail::peek_at(record, kRecordFieldsAt);
  Ref names =
      rts::is_constr_type(type) ? Utils::detail::names_of(record, sizeof(rts::StdInfo)) : KT::Nil;
  entry = Known(itbl, names, record);
  slot.store(entry.bits, std::memory_order_release);
  return entry;
}

}  // namespace

Ref getClosureDataFromHeapObject(Ref x, World) {
  // Constructors and function values never change: no snapshot is needed.
  const rts::Info* info = x.obj()->info_acquire();
  if (rts::is_constr_type(info->type()) || rts::is_fun_type(info->type())) {
    Ref entry = known(reinterpret_cast<rts::Addr>(info) - sizeof(rts::StdInfo), info->type());
    Ref object = Ref::make(x.obj(), 0);
    return rts::is_constr_type(info->type()) ? rts::thunk<build_constr_object>(entry, object)
                                             : rts::thunk<build_fun_object>(entry, object);
  }
  auto [record, words, refs] = rts::prim::unpackClosure_h(x);
  uint32_t type;
  std::memcpy(&type, record + kRecordFieldsAt + 8, sizeof type);
  if (type > rts::N_CLOSURE_TYPES) (void)rts::eval(ClosureTypes::closure_type_of(type));
  Ref entry = known(record, type);
  Ref itbl = Known_field_itbl(entry);
  if (type == rts::TSO || type == rts::STACK) return Closures::UnsupportedClosure(itbl);
  return dispatch({Known_field_names(entry), Ref{0}, record}, itbl, words, {refs, Ref{0}});
}

Ref getBoxedClosureData(Ref box, World w) {
  return getClosureDataFromHeapObject(Closures::Box_field<0>(rts::eval(box)), w);
}

Ref getClosureDataFromHeapRep(Ref words, Ref itbl_ptr, Ref pts, World) {
  rts::Addr record = KI::Ptr_field<0>(rts::eval(itbl_ptr));
  return dispatch({Ref{0}, Ref{0}, record}, InfoTable::detail::peek_at(record, kRecordFieldsAt),
                  rts::eval(words), {Ref{0}, pts});
}

Ref getClosureDataFromHeapRepPrim(Ref con_names, Ref, Ref itbl, Ref words, Ref pts, World) {
  itbl = rts::eval(itbl);
  return dispatch({Ref{0}, con_names, nullptr}, itbl, rts::eval(words), {Ref{0}, pts});
}

constinit const Ref getClosureDataFromHeapObject_closure = RTS_FUN(getClosureDataFromHeapObject);
constinit const Ref getBoxedClosureData_closure = RTS_FUN(getBoxedClosureData);
constinit const Ref getClosureDataFromHeapRep_closure = RTS_FUN(getClosureDataFromHeapRep);
constinit const Ref getClosureDataFromHeapRepPrim_closure = RTS_FUN(getClosureDataFromHeapRepPrim);

// ---- The instances ------------------------------------------------------------------------------

Ref HasHeapRep_Int_h_getClosureData(int64_t x, World) {
  return Closures::IntClosure(Closures::PInt, x);
}
Ref HasHeapRep_Word_h_getClosureData(uint64_t x, World) {
  return Closures::WordClosure(Closures::PWord, x);
}
Ref HasHeapRep_Int64_h_getClosureData(int64_t x, World) {
  return Closures::Int64Closure(Closures::PInt64, x);
}
Ref HasHeapRep_Word64_h_getClosureData(uint64_t x, World) {
  return Closures::Word64Closure(Closures::PWord64, x);
}
Ref HasHeapRep_Addr_h_getClosureData(rts::Addr x, World) {
  return Closures::AddrClosure(Closures::PAddr, x);
}
Ref HasHeapRep_Float_h_getClosureData(float x, World) {
  return Closures::FloatClosure(Closures::PFloat, x);
}
Ref HasHeapRep_Double_h_getClosureData(double x, World) {
  return Closures::DoubleClosure(Closures::PDouble, x);
}

KIV_STATIC_RECORD(HasHeapRep_LiftedRep, C_HasHeapRep, 1, KIV_F(getClosureDataFromHeapObject));
KIV_STATIC_RECORD(HasHeapRep_UnliftedRep, C_HasHeapRep, 1, KIV_F(getClosureDataFromHeapObject));
KIV_STATIC_RECORD(HasHeapRep_Int_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Int_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Word_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Word_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Int64_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Int64_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Word64_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Word64_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Addr_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Addr_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Float_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Float_h_getClosureData));
KIV_STATIC_RECORD(HasHeapRep_Double_h, C_HasHeapRep, 1, KIV_F(HasHeapRep_Double_h_getClosureData));

}  // namespace Kiv::Exts::Heap
