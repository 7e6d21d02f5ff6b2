// The heap inspector's decoders of words a caller writes: an object's words, info record and
// references (getClosureDataFromHeapRep), and chains of stack chunks (decodeStack), built from the
// input.  Either decoding gives a description, demanded whole (shown), or raises a language
// exception; it never reads outside what it is given and always ends.
//
// Everything the decoders read lies in memory of exactly its size outside the collector's heap
// (byte arrays, info tables, bitmaps, chunks, functions, byte-code objects), so a read past any of
// it is a report; the free words of a chunk below its stack pointer are poisoned too.  What the
// caller promises and the decoders cannot check holds by construction: an info pointer addresses
// a record whose bitmaps have their words, an underflow frame's chunk, a function and a
// byte-code object are real objects.  Everything else comes from the input: closure types, bitmap
// sizes and bits, a function frame's size word, stack pointers, where a chunk ends, and which
// chunk an underflow frame leads to (loops included).  A chain the generator made well formed
// decodes without an error.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Stack/Decode.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
#include "Kiv/Internal/Types.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
using rts::Word;
using rts::World;
namespace Closures = Kiv::Exts::Heap::Closures;
namespace KT = Kiv::Types;
namespace Show = Kiv::Internal::Show;

// Frames start within the first kMaxWords words of their chunk and write at most kMaxWords words
// of payload, so a chunk is shorter than kMaxBits words, and a bitmap needs no more bits than that
// for a frame that fits in its chunk.
constexpr Word kMaxWords = 256;
constexpr Word kMaxBits = 2 * kMaxWords + 8;
static_assert(rts::kProfWords == 0, "the fuzz build has the plain layout");

std::string shown(Ref record, Ref x) {
  return kiv::to_string(rts::apply(Show::showsPrec(record), kiv::make_int(0), x, KT::Nil));
}

// Blocks of words of exactly their size, freed at the end of the input.
struct Arena {
  std::vector<std::unique_ptr<Word[]>> blocks;
  Word* words(size_t n) {
    blocks.push_back(std::make_unique<Word[]>(std::max<size_t>(n, 1)));
    return blocks.back().get();
  }
};

// A large bitmap of `bits` bits as a decoder reads it, [size][bit words], with the bit words of
// at most kMaxBits bits: a frame with more lies beyond its chunk, and its bits must not be read.
size_t large_bitmap_words(Word bits) { return 1 + (std::min(bits, kMaxBits) + 63) / 64; }
void fill_large_bitmap(Word* at, Word bits, FuzzedDataProvider& in) {
  at[0] = bits;
  for (size_t i = 1; i < large_bitmap_words(bits); i++) at[i] = in.ConsumeIntegral<Word>();
}

// A large bitmap's size from the input: mostly small, sometimes 0, sometimes any word.
Word bitmap_size(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegral<Word>();
    default:
      return in.ConsumeIntegralInRange<Word>(1, 140);
  }
}

// ---- getClosureDataFromHeapRep ------------------------------------------------------------------

constinit const rts::StdInfoTable box_con = {{1, 0, rts::CONSTR_1_0, 0}, {nullptr}};

void decode_heap_rep(FuzzedDataProvider& in) {
  // The info record: [description offset: i32][pad][ptrs nptrs type srt][description text, NUL].
  uint32_t type = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                   : in.ConsumeIntegralInRange<uint32_t>(0, rts::N_CLOSURE_TYPES);
  uint32_t ptrs = in.ConsumeIntegral<uint32_t>(), nptrs = in.ConsumeIntegral<uint32_t>();
  std::string text = in.ConsumeRandomLengthString(64);
  auto record_block = std::make_unique<uint8_t[]>(8 + 16 + text.size() + 1);
  uint8_t* record = record_block.get() + 8;
  const int32_t offset = 0;  // the text right after the record
  std::memcpy(record - 8, &offset, 4);
  std::memset(record - 4, 0, 4);
  const uint32_t fields[4] = {ptrs, nptrs, type, 0};
  std::memcpy(record, fields, 16);
  std::memcpy(record + 16, text.c_str(), text.size() + 1);

  // The references, boxes of numbers; then the words, the rest of the input, in a byte array of
  // exactly their size.
  Ref pts = KT::Nil;
  for (int i = in.ConsumeIntegralInRange(0, 9); i > 0; i--)
    pts = KT::op_colon(Closures::Box(kiv::make_int(i)), pts);
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  auto array_block = std::make_unique<uint8_t[]>(sizeof(rts::ByteArray) + bytes.size());
  auto* array = new (array_block.get()) rts::ByteArray{};
  array->info.store(&rts::arr_words_table.info, std::memory_order_relaxed);
  array->bytes = bytes.size();
  if (!bytes.empty()) std::memcpy(array->contents(), bytes.data(), bytes.size());

  (void)fuzz::returns([&] {
    Ref closure = rts::eval(Kiv::Exts::Heap::getClosureDataFromHeapRep(
        Ref::make(array, 0), Kiv::Internal::Types::Ptr(record), pts, World{}));
    (void)shown(Closures::Show_GenClosure(Closures::Show_Box), closure);
  });
}

// ---- decodeStack --------------------------------------------------------------------------------

constinit const rts::StdInfoTable stack_table = {{0, 0, rts::STACK, 0}, {nullptr}};
constinit const rts::StdInfoTable bco_table = {{3, 2, rts::BCO, 0}, {nullptr}};

// A frame's info table: [large bitmap][layout word][type | srt][info word]; the info pointer.
Word frame_info(Arena& a, uint32_t type, Word layout, Word large_bits, FuzzedDataProvider& in,
                bool large) {
  size_t lw = large ? large_bitmap_words(large_bits) : 0;
  Word* t = a.words(lw + 3);
  if (large) {
    fill_large_bitmap(t, large_bits, in);
    // The layout word: the offset from the info pointer back to the bitmap.
    layout = Word(uint32_t(-int32_t(8 * (lw + 2))));
  }
  t[lw] = layout;
  t[lw + 1] = Word(type);
  t[lw + 2] = 0;
  return reinterpret_cast<Word>(&t[lw + 2]);
}

// A function value: its info table ([large bitmap][extra: 3 words][record: 2 words][info word])
// and the object (the info pointer and the rest of the header).  Returns the object; `args` is
// how many argument words its bitmap counts (0 for a type without one).
Word function(Arena& a, FuzzedDataProvider& in, Word& args, bool& clean) {
  uint32_t fun_type = in.ConsumeIntegralInRange(0, 15) == 0
                          ? in.ConsumeIntegral<uint32_t>()
                          : in.ConsumeIntegralInRange<uint32_t>(0, rts::N_ARG_TYPES - 1);
  bool big = fun_type == rts::ARG_GEN_BIG;
  Word bits = big ? bitmap_size(in) : 0;
  size_t lw = big ? large_bitmap_words(bits) : 0;
  Word* t = a.words(lw + 6);
  Word arg_bitmap;
  if (big) {
    fill_large_bitmap(t, bits, in);
    arg_bitmap = Word(uint32_t(-int32_t(8 * (lw + 5))));
    args = bits;
    clean &= bits != 0;
  } else {
    arg_bitmap = in.ConsumeIntegral<Word>();
    args = fun_type == rts::ARG_GEN      ? arg_bitmap & 0x3f
           : fun_type < rts::N_ARG_TYPES ? stg_arg_bitmaps[fun_type] & 0x3f
                                         : 0;
    clean &= fun_type < rts::N_ARG_TYPES;
  }
  rts::FunExtra extra{0, 0, arg_bitmap, fun_type, 1};
  std::memcpy(&t[lw], &extra, sizeof extra);
  rts::StdInfo std{0, 0, rts::FUN_STATIC, 0};
  std::memcpy(&t[lw + 3], &std, sizeof std);
  t[lw + 5] = 0;
  Word* object = a.words(rts::kHeaderWords);
  object[0] = reinterpret_cast<Word>(&t[lw + 5]);
  return reinterpret_cast<Word>(object);
}

// A byte-code object whose bitmap (from word kHeaderWords + 4) has `args` bits.
Word bco(Arena& a, FuzzedDataProvider& in, Word& args, bool& clean) {
  args = bitmap_size(in);
  clean &= args != 0;
  Word* o = a.words(rts::kHeaderWords + 4 + large_bitmap_words(args));
  o[0] = reinterpret_cast<Word>(&bco_table.info);
  fill_large_bitmap(o + rts::kHeaderWords + 4, args, in);
  return reinterpret_cast<Word>(o);
}

// A chunk's frames as the generator writes them, from its stack pointer on, and the underflow
// frames' words that name another chunk (position, chunk).
struct ChunkPlan {
  std::vector<Word> words;
  std::vector<std::pair<size_t, size_t>> links;
  size_t spare = 0;
  bool stack_info = true;
  int sp_outside = 0;  // the stack pointer below the area (-1) or above it (1), or at its frames
};

// The frames of one chunk.  Each frame's size is the one the decoder takes from it, so the next
// frame's info pointer lies where the decoder looks for it, inside this frame's payload when the
// size word of a function frame says so.  A size that would not move past the frame's fixed words
// (a word that wraps around) ends the chunk there.
void plan_frames(ChunkPlan& plan, Arena& a, FuzzedDataProvider& in, size_t chunks, bool& clean) {
  std::vector<Word>& w = plan.words;
  auto put = [&](Word at, Word value) {
    if (at >= w.size()) w.resize(at + 1);
    w[at] = value;
  };
  Word pos = 0;
  bool stopped = false;  // at a frame whose size does not move past its fixed words
  int frames = in.ConsumeIntegralInRange(clean ? 1 : 0, 12);
  if (frames == 0) clean = false;
  for (int k = 0; k < frames && pos < kMaxWords; k++) {
    // The kinds of frames, by closure type, and now and then any closure type at all.
    static constexpr uint32_t kinds[] = {
        rts::UPDATE_FRAME,     rts::CATCH_FRAME,     rts::CATCH_STM_FRAME, rts::CATCH_RETRY_FRAME,
        rts::ATOMICALLY_FRAME, rts::UNDERFLOW_FRAME, rts::STOP_FRAME,      rts::RET_SMALL,
        rts::RET_BIG,          rts::RET_FUN,         rts::RET_BCO};
    uint32_t type;
    if (in.ConsumeIntegralInRange(0, 31) == 0) {
      type = in.ConsumeIntegral<uint32_t>();
      if (std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds)) type = ~0u;
      clean = false;
    } else {
      type = kinds[in.ConsumeIntegralInRange<size_t>(0, std::size(kinds) - 1)];
    }
    Word fixed = 0;  // the words after the info pointer that the decoder reads as such
    Word size = 1;   // the frame's words, info pointer included, as the decoder counts them
    Word info;
    switch (type) {
      case rts::UPDATE_FRAME:
      case rts::CATCH_FRAME:
      case rts::UNDERFLOW_FRAME:
        fixed = 1;
        break;
      case rts::CATCH_STM_FRAME:
      case rts::ATOMICALLY_FRAME:
        fixed = 2;
        break;
      case rts::CATCH_RETRY_FRAME:
        fixed = 3;
        break;
      default:
        break;
    }
    if (type == rts::RET_SMALL) {
      Word layout = in.ConsumeIntegral<Word>();
      info = frame_info(a, type, layout, 0, in, false);
      size = 1 + (layout & 0x3f);
    } else if (type == rts::RET_BIG) {
      Word bits = bitmap_size(in);
      clean &= bits != 0;
      info = frame_info(a, type, 0, bits, in, true);
      size = 1 + bits;
    } else {
      // The fixed frames' tables count their fixed words; the others' (a function's, a byte-code
      // object's, any closure type) what the input says.
      Word layout = fixed != 0 ? fixed : in.ConsumeIntegral<Word>();
      info = frame_info(a, type, layout, 0, in, false);
      size = 1 + (layout & 0x3f);
    }
    put(pos, info);
    if (type == rts::RET_FUN) {
      Word args = 0;
      Word fn = function(a, in, args, clean);
      Word size_word = args;
      if (in.ConsumeIntegralInRange(0, 7) == 0) {
        size_word = in.ConsumeIntegral<Word>();
        clean &= size_word == args;
      }
      put(pos + 1, size_word);
      put(pos + 2, fn | in.ConsumeIntegralInRange<Word>(0, rts::kTagMask));
      fixed = 2;
      size = 3 + size_word;
      for (Word i = 0; i < std::min(args, kMaxWords); i++)
        put(pos + 3 + i, in.ConsumeIntegral<Word>());
    } else if (type == rts::RET_BCO) {
      Word args = 0;
      put(pos + 1, bco(a, in, args, clean));
      fixed = 1;
      size = 2 + args;
      for (Word i = 0; i < std::min(args, kMaxWords); i++)
        put(pos + 2 + i, in.ConsumeIntegral<Word>());
    } else if (type == rts::UNDERFLOW_FRAME) {
      put(pos + 1, 0);
      plan.links.emplace_back(pos + 1, in.ConsumeIntegralInRange<size_t>(0, chunks - 1));
    } else {
      // Payload words, raw or references: the decoder boxes a reference and never follows it.
      for (Word i = 0; i < std::min(size - 1, kMaxWords); i++)
        put(pos + 1 + i, in.ConsumeIntegral<Word>());
    }
    Word next = pos + size;
    if (next <= pos + fixed) {
      stopped = true;
      clean = false;
      break;
    }
    pos = next;
  }
  // The chunk ends where the next frame would start (a payload the last frame's size word leaves
  // out is cut off), or (now and then) anywhere before.
  if (!stopped && (pos < w.size() || pos < kMaxWords)) w.resize(pos);
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    size_t end = in.ConsumeIntegralInRange<size_t>(0, w.size());
    clean &= end == w.size();
    w.resize(end);
    std::erase_if(plan.links, [&](auto& l) { return l.first >= end; });
  } else if (stopped || w.size() != pos) {
    clean = false;
  }
}

void decode_stack(FuzzedDataProvider& in) {
  Arena a;
  bool clean = true;
  size_t chunks = in.ConsumeIntegralInRange<size_t>(1, 3);
  std::vector<ChunkPlan> plans(chunks);
  for (ChunkPlan& p : plans) {
    p.spare = in.ConsumeIntegralInRange<size_t>(0, 3);
    if (in.ConsumeIntegralInRange(0, 31) == 0) {
      p.stack_info = false;
      clean = false;
    }
    if (in.ConsumeIntegralInRange(0, 31) == 0) {
      p.sp_outside = in.ConsumeBool() ? -1 : 1;
      clean = false;
    }
    plan_frames(p, a, in, chunks, clean);
  }
  // A well-formed chain: each chunk below the one above it, each linked once.
  std::vector<int> linked(chunks);
  for (size_t i = 0; i < chunks; i++)
    for (auto& [at, to] : plans[i].links) {
      if (to <= i || linked[to]++) clean = false;
    }

  // The chunks, each of exactly its header and area; then the links between them.
  const size_t header = sizeof(rts::Stack) / sizeof(Word);
  std::vector<rts::Stack*> made(chunks);
  for (size_t i = 0; i < chunks; i++) {
    ChunkPlan& p = plans[i];
    size_t area = p.spare + p.words.size();
    auto* s = new (a.words(header + area)) rts::Stack{};
    s->info.store(p.stack_info ? &stack_table.info : &box_con.info, std::memory_order_relaxed);
    s->stack_size = uint32_t(area);
    s->sp = p.sp_outside < 0   ? s->area() - 1
            : p.sp_outside > 0 ? s->end() + 1
                               : s->area() + p.spare;
    std::copy(p.words.begin(), p.words.end(), s->area() + p.spare);
    made[i] = s;
  }
  for (size_t i = 0; i < chunks; i++)
    for (auto& [at, to] : plans[i].links)
      made[i]->area()[plans[i].spare + at] = reinterpret_cast<Word>(made[to]);
  for (size_t i = 0; i < chunks; i++)
    ASAN_POISON_MEMORY_REGION(made[i]->area(), plans[i].spare * sizeof(Word));

  std::string error;
  bool decoded = fuzz::returns(
      [&] {
        Ref snapshot = Kiv::Internal::StackSnapshot::StackSnapshot(Ref::make(made[0], 0));
        Ref stack = rts::eval(Kiv::Exts::Stack::Decode::decodeStack(snapshot, World{}));
        (void)shown(Closures::Show_GenStgStackClosure(Closures::Show_Box), stack);
      },
      &error);
  check(decoded || !clean, "a well-formed chain of chunks was refused", error);

  for (size_t i = 0; i < chunks; i++)
    ASAN_UNPOISON_MEMORY_REGION(made[i]->area(), plans[i].spare * sizeof(Word));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    decode_stack(in);
  else
    decode_heap_rep(in);
  return 0;
}
