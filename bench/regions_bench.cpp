// Compact regions: copying a list into a region beside a C++ deep copy into a bump arena,
// importing a region from byte strings beside copying the same bytes and walking them once, and the
// checksum an import computes first beside copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Kiv/Compact.hpp"
#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ByteString.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Compact = Kiv::Compact;
namespace Serialized = Kiv::Compact::Serialized;
namespace ByteString = Kiv::Internal::ByteString;
namespace KT = Kiv::Types;

constexpr int64_t kCells = 1'000'000;
constexpr size_t kChunk = 32768;  // the arena's chunks, the size of a default region's blocks

Ref int_list(int64_t n) {
  kiv::ListBuilder b;
  for (int64_t i = 0; i < n; i++) b.push(KT::I_h(i));
  return b.finish();
}

// ---- (a) compact of an evaluated [Int] of 10^6 cells --------------------------------------------

void BM_CompactIntList_kiv(benchmark::State& state) {
  kiv::Root list(int_list(kCells));
  for (auto _ : state) benchmark::DoNotOptimize(Compact::compact(list.get(), rts::World{}));
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: a list of cells pointing at boxes, copied deeply into an arena of chunks that
// hands out memory by bumping a pointer.
struct Cell {
  const int64_t* value;
  const Cell* next;
};

class Arena {
 public:
  ~Arena() { release(); }
  void* take(size_t bytes) {
    if (bytes > size_t(end_ - next_)) {
      chunks_.push_back(static_cast<char*>(std::malloc(kChunk)));
      next_ = chunks_.back();
      end_ = next_ + kChunk;
    }
    void* p = next_;
    next_ += bytes;
    return p;
  }
  void release() {
    for (char* c : chunks_) std::free(c);
    chunks_.clear();
    next_ = end_ = nullptr;
  }

 private:
  std::vector<char*> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

const Cell* deep_copy(const Cell* list, Arena& arena) {
  const Cell* head = nullptr;
  Cell** last = nullptr;
  for (const Cell* c = list; c != nullptr; c = c->next) {
    auto* box = static_cast<int64_t*>(arena.take(sizeof(int64_t)));
    *box = *c->value;
    auto* copy = static_cast<Cell*>(arena.take(sizeof(Cell)));
    *copy = Cell{box, nullptr};
    if (last == nullptr)
      head = copy;
    else
      *last = copy;
    last = const_cast<Cell**>(&copy->next);
  }
  return head;
}

// Built front to back like the list above, each box and cell from malloc.
void BM_CompactIntList_reference(benchmark::State& state) {
  Cell* head = nullptr;
  Cell** last = &head;
  for (int64_t i = 0; i < kCells; i++) {
    auto* box = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
    *box = i;
    auto* cell = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    *cell = Cell{box, nullptr};
    *last = cell;
    last = const_cast<Cell**>(&cell->next);
  }
  for (auto _ : state) {
    Arena arena;
    benchmark::DoNotOptimize(deep_copy(head, arena));
  }
  while (head != nullptr) {
    const Cell* next = head->next;
    std::free(const_cast<int64_t*>(head->value));
    std::free(head);
    head = const_cast<Cell*>(next);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// ---- (b) importCompactByteStrings of that region ------------------------------------------------

struct Serialised {
  kiv::Root description, strings;
  std::vector<std::string> blocks;
};

Ref keep(rts::Addr out, Ref description, rts::World) {
  auto* s = reinterpret_cast<Serialised*>(const_cast<uint8_t*>(out));
  s->description.set(description);
  kiv::RefVector strings;
  for (Ref pair : kiv::to_vector(Serialized::serializedCompactBlockList(description))) {
    auto [ptr, size] = kiv::components<2>(pair);
    std::string bytes(
        reinterpret_cast<const char*>(Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr))),
        kiv::to_word(size));
    strings.push_back(ByteString::from_bytes(bytes));
    s->blocks.push_back(bytes);
  }
  s->strings.set(kiv::make_list(strings));
  return Kiv::Tuple::Unit;
}

Serialised& serialised() {
  static Serialised* s = [] {
    auto* s = new Serialised;
    Ref c = Compact::compact(int_list(kCells), rts::World{});
    Serialized::withSerializedCompact(c, rts::closure<keep>(reinterpret_cast<rts::Addr>(s)),
                                      rts::World{});
    return s;
  }();
  return *s;
}

void BM_ImportRegion_kiv(benchmark::State& state) {
  Serialised& s = serialised();
  for (auto _ : state) {
    Ref m = rts::eval(
        Serialized::importCompactByteStrings(s.description.get(), s.strings.get(), rts::World{}));
    if (m.tag() != Kiv::Internal::Base::Just_con) state.SkipWithError("the import failed");
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: the same bytes copied into fresh memory of the same blocks and read once.
void BM_ImportRegion_reference(benchmark::State& state) {
  Serialised& s = serialised();
  for (auto _ : state) {
    uint64_t sum = 0;
    std::vector<char*> copies;
    for (const std::string& b : s.blocks) {
      auto* p = static_cast<char*>(std::malloc(b.size()));
      std::memcpy(p, b.data(), b.size());
      for (size_t at = 0; at + 8 <= b.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, p + at, 8);
        sum += word;
      }
      copies.push_back(p);
    }
    benchmark::DoNotOptimize(sum);
    for (char* p : copies) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// ---- (c) the checksum of that region's 40 MB ---------------------------------------------------

// The blocks' checksum as an import computes it before anything else (the stamping of a hand-out
// computes the same).
void BM_RegionChecksum_kiv(benchmark::State& state) {
  Serialised& s = serialised();
  std::vector<std::string> blocks = s.blocks;
  std::vector<uint8_t*> bytes;
  std::vector<rts::Word> sizes;
  for (std::string& b : blocks) {
    bytes.push_back(reinterpret_cast<uint8_t*>(b.data()));
    sizes.push_back(b.size());
  }
  for (auto _ : state) {
    if (!rts::seal_blocks(bytes.data(), sizes.data(), blocks.size(), 0))
      state.SkipWithError("no first header");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: the same bytes copied into memory of the same blocks, already there.
void BM_RegionChecksum_reference(benchmark::State& state) {
  Serialised& s = serialised();
  std::vector<std::string> copies = s.blocks;
  for (auto _ : state) {
    for (size_t i = 0; i < copies.size(); i++)
      std::memcpy(copies[i].data(), s.blocks[i].data(), s.blocks[i].size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

}  // namespace

BENCHMARK(BM_CompactIntList_kiv)->Name("BM_CompactIntList/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactIntList_reference)
    ->Name("BM_CompactIntList/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRegion_kiv)->Name("BM_ImportRegion/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRegion_reference)
    ->Name("BM_ImportRegion/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionChecksum_kiv)->Name("BM_RegionChecksum/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionChecksum_reference)
    ->Name("BM_RegionChecksum/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
