// Module Kiv.Exts.Stack.Decode: decoding stack snapshots (Note [Decoding a stack] in Decode.hpp).
#include "Kiv/Exts/Stack/Decode.hpp"

#include <unordered_set>
#include <vector>

#include "Kiv/Exts/Heap/ClosureTypes.hpp"
#include "Kiv/Exts/Heap/InfoTable/Types.hpp"
#include "Kiv/Exts/Stack/Layout.hpp"
#include "Kiv/Exts/Stack/Messages.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
#include "Kiv/Internal/Types.hpp"

namespace Kiv::Exts::Stack::Decode {

using rts::Ref;
using rts::Word;
namespace Closures = Kiv::Exts::Heap::Closures;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace InfoTableTypes = Kiv::Exts::Heap::InfoTable::Types;
namespace L = Kiv::Exts::Stack::detail;
namespace StackMessages = Messages;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace Derived = Kiv::Internal::Derived;

// The call sites of the three error calls, as programs see them in the call stacks.
KIV_CALL_SITE(not_a_stack, "error", "kiv-introspect", "Kiv.Exts.Stack.Decode",
              "libraries/kiv-introspect/Kiv/Exts/Stack/Decode", 418, 10, 418, 15);
KIV_CALL_SITE(unexpected_type, "error", "kiv-introspect", "Kiv.Exts.Stack.Decode",
              "libraries/kiv-introspect/Kiv/Exts/Stack/Decode", 380, 14, 380, 19);
KIV_CALL_SITE(bitmap_size_0, "error", "kiv-introspect", "Kiv.Exts.Stack.Decode",
              "libraries/kiv-introspect/Kiv/Exts/Stack/Decode", 239, 25, 239, 30);

namespace {

[[noreturn]] void error(Ref stack, Ref message) {
  Kiv::Internal::Exception::error(stack, message);
  __builtin_unreachable();
}
[[noreturn]] void malformed(const char* text) {
  Kiv::Internal::Exception::raise_error_without_stack(text);
}

// The StgInfoTable of the standard record at `record`, of closure type `tipe`.
Ref info_table(const uint8_t* record, Ref tipe) {
  using Kiv::Internal::Types::W32_h;
  return InfoTableTypes::StgInfoTable(KB::Nothing, W32_h(L::read_at<uint32_t>(record, 0)),
                                      W32_h(L::read_at<uint32_t>(record, 4)), tipe,
                                      W32_h(L::read_at<uint32_t>(record, 12)), KB::Nothing);
}

// The closure type of the standard record at `record`; a number above 65 raises the conversion's
// error now.
Ref closure_type(const uint8_t* record) {
  uint32_t n = L::read_at<uint32_t>(record, 8);
  Ref t = ClosureTypes::closure_type_of(n);
  if (n > rts::N_CLOSURE_TYPES) (void)rts::eval(t);
  return t;
}

Ref box(Word w) { return Closures::Box(Ref{w}); }

// Which words of a payload are raw: a small bitmap's bits, or a large bitmap's bit words.
struct SmallBits {
  Word bits;
  bool operator()(Word i) const { return (bits >> i) & 1; }
};
struct LargeBits {
  const Word* words;
  bool operator()(Word i) const { return (words[i / 64] >> (i % 64)) & 1; }
};

// The payload of n words from `base`: StackWord of a raw word, StackBox of a reference.
template <class Bits>
Ref payload(const Word* base, Word n, Bits raw) {
  Ref out = KT::Nil;
  for (Word i = n; i-- > 0;)
    out =
        KT::op_colon(raw(i) ? Closures::StackWord(base[i]) : Closures::StackBox(box(base[i])), out);
  return out;
}

// A frame's info table as the decoder sees it: the closure type's number and the StgInfoTable.
// One decoding reads each info table once; a snapshot holds few kinds of frames.
struct FrameInfo {
  const char* info = nullptr;
  uint32_t type = 0;
  Ref itbl{0};
};

class Decoder {
 public:
  // The decoding of the chain of chunks from `top`.
  Ref run(const rts::Stack* top) {
    Ref result = chunk_closure(top);
    work_.push_back({top, 0, list_slot(result), nullptr});
    while (!work_.empty()) step();
    return result;
  }

 private:
  // Where the decoding of a chain stands: the next frame, the field that takes the next cell, and
  // the frame list of a chunk's closure still to be filled with that cell too.
  struct ChainCursor {
    const rts::Stack* chunk;
    Word offset;
    Word* tail;
    Word* head;
  };

  static Word* list_slot(Ref closure) {
    return &rts::payload(closure.obj())[Closures::GenStgStackClosure_slot[2]];
  }

  // The closure of a chunk, its frame list still empty: the chunk's info table, checked, and its
  // size; a chunk of a program's making is checked to hold together.
  Ref chunk_closure(const rts::Stack* s) {
    const uint8_t* record = L::std_record(reinterpret_cast<const Word*>(s));
    Ref tipe = closure_type(record);
    Ref itbl = info_table(record, tipe);
    if (rts::con_number(tipe) != ClosureTypes::STACK_con) {
      error(not_a_stack_stack, Derived::text(StackMessages::kExpectedStack,
                                             Derived::shows_field(InfoTableTypes::Show_StgInfoTable,
                                                                  0, itbl, KT::Nil)));
    }
    if (!seen_.insert(s).second) malformed(StackMessages::kLinkedTwice);
    const Word* area = reinterpret_cast<const Word*>(s + 1);
    size_t room = rts::words_to_object_end(s);
    if (room != 0 && room < sizeof(rts::Stack) / sizeof(Word) + s->stack_size)
      malformed(StackMessages::kChunkSize);
    if (s->sp < area || s->sp > area + s->stack_size) malformed(StackMessages::kStackPointer);
    return Closures::GenStgStackClosure(itbl, s->stack_size, KT::Nil);
  }

  const FrameInfo& info_of(const Word* frame) {
    const char* info = L::info_of(frame);
    FrameInfo& slot = infos_[(reinterpret_cast<uintptr_t>(info) >> 3) % kInfoSlots];
    if (slot.info != info) {
      const uint8_t* record = L::std_record(frame);
      Ref tipe = closure_type(record);
      slot = {info, L::read_at<uint32_t>(record, 8), info_table(record, tipe)};
    }
    return slot;
  }

  // A large bitmap's size, which must not be 0.
  static Word large_size(const Word* bitmap) {
    if (bitmap[0] == 0)
      error(bitmap_size_0_stack, Derived::text(StackMessages::kLargeBitmapSize0, KT::Nil));
    return bitmap[0];
  }

  void step() {
    ChainCursor& c = work_.back();
    const Word used = L::used_words(c.chunk);
    // The words of the chunk from the frame on: a frame reads no further.  A frame's size may
    // come from any word (a bitmap's size, a function frame's size word), so `fixed + n` is
    // compared without being added: a sum that wrapped around would pass.
    const Word room = c.offset < used ? used - c.offset : 0;
    auto need = [&](Word fixed, Word n = 0) {
      if (fixed > room || n > room - fixed) malformed(StackMessages::kOutsideChunk);
    };
    need(1);
    const Word* f = L::frame_at(c.chunk, c.offset);
    const FrameInfo& fi = info_of(f);
    Ref itbl = fi.itbl;
    Word size = 1 + L::small_size(f);
    const rts::Stack* below = nullptr;
    Ref below_closure{0};
    Ref frame;
    switch (fi.type) {
      case rts::UPDATE_FRAME:
        need(2);
        frame = Closures::UpdateFrame(itbl, box(f[1]));
        break;
      case rts::CATCH_FRAME:
        need(2);
        frame = Closures::CatchFrame(itbl, box(f[1]));
        break;
      case rts::CATCH_STM_FRAME:
        need(3);
        frame = Closures::CatchStmFrame(itbl, box(f[1]), box(f[2]));
        break;
      case rts::CATCH_RETRY_FRAME:
        need(4);
        frame = Closures::CatchRetryFrame(itbl, f[1], box(f[2]), box(f[3]));
        break;
      case rts::ATOMICALLY_FRAME:
        need(3);
        frame = Closures::AtomicallyFrame(itbl, box(f[1]), box(f[2]));
        break;
      case rts::UNDERFLOW_FRAME:
        need(2);
        below = L::chunk(f[1]);
        below_closure = chunk_closure(below);
        frame = Closures::UnderflowFrame(itbl, below_closure);
        break;
      case rts::STOP_FRAME:
        frame = Closures::StopFrame(itbl);
        break;
      case rts::RET_SMALL: {
        Word n = L::small_size(f);
        need(1, n);
        frame = Closures::RetSmall(itbl, payload(f + 1, n, SmallBits{L::small_bits(f)}));
        break;
      }
      case rts::RET_BIG: {
        const Word* bitmap = L::ret_big_bitmap(f);
        Word n = large_size(bitmap);
        need(1, n);
        frame = Closures::RetBig(itbl, payload(f + 1, n, LargeBits{bitmap + 1}));
        size = 1 + n;
        break;
      }
      case rts::RET_FUN: {
        need(3);
        uint32_t type = L::fun_type(f);
        if (type >= rts::N_ARG_TYPES) {
          Kiv::Internal::Exception::errorWithoutStackTrace(
              Derived::text(StackMessages::kFunType, Kiv::Internal::Show::itos(type)));
        }
        Ref args;
        if (type == rts::ARG_GEN_BIG) {
          const Word* bitmap = L::fun_large_bitmap(f);
          Word n = large_size(bitmap);
          need(3, n);
          args = payload(f + 3, n, LargeBits{bitmap + 1});
        } else {
          Word bitmap = L::fun_small_bitmap(f);
          Word n = bitmap & L::kSmallSizeMask;
          need(3, n);
          args = payload(f + 3, n, SmallBits{bitmap >> L::kSmallBitsShift});
        }
        // The frame's own size word, which the walk goes by, stays inside the chunk too.
        need(3, f[1]);
        frame = Closures::RetFun(itbl, f[1], box(f[2]), args);
        size = 3 + f[1];
        break;
      }
      case rts::RET_BCO: {
        need(2);
        const Word* bitmap = L::bco_bitmap(f);
        Word n = large_size(bitmap);
        need(2, n);
        frame = Closures::RetBCO(itbl, box(f[1]), payload(f + 2, n, LargeBits{bitmap + 1}));
        size = 2 + n;
        break;
      }
      default: {
        Ref tipe = rts::field(rts::eval(itbl).obj(), InfoTableTypes::StgInfoTable_slot[3]);
        error(
            unexpected_type_stack,
            Derived::text(StackMessages::kUnexpectedType,
                          Derived::shows_field(ClosureTypes::Show_ClosureType, 0, tipe, KT::Nil)));
      }
    }

    Ref cell = KT::op_colon(frame, KT::Nil);
    rts::Word* cell_tail = &rts::payload(cell.obj())[1];
    *c.tail = cell.bits;
    if (c.head != nullptr) *c.head = cell.bits;
    c.tail = cell_tail;
    c.head = nullptr;

    Word next = c.offset + size;
    if (next < used) {
      c.offset = next;
      // An underflow frame amid its chunk: the chunks below it are decoded now, on their own.
      if (below != nullptr) work_.push_back({below, 0, list_slot(below_closure), nullptr});
    } else if (below != nullptr) {
      // The last frame of its chunk: the frames below go on the same list, which is the tail of
      // the underflow frame's chunk closure too.
      c.chunk = below;
      c.offset = 0;
      c.head = list_slot(below_closure);
    } else {
      work_.pop_back();
    }
  }

  static constexpr size_t kInfoSlots = 16;
  FrameInfo infos_[kInfoSlots];
  std::vector<ChainCursor> work_;
  std::unordered_set<const rts::Stack*> seen_;
};

}  // namespace

Ref decodeStack(Ref snapshot, rts::World) {
  Ref stack = Kiv::Internal::StackSnapshot::StackSnapshot_field<0>(rts::eval(snapshot));
  Decoder d;
  return d.run(L::chunk(stack.bits));
}
constinit const Ref decodeStack_closure = RTS_FUN(decodeStack);

}  // namespace Kiv::Exts::Stack::Decode
