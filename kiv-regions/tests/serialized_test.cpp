// Kiv.Compact.Serialized: block lists, imports from fillers and byte strings, round trips in this
// process and in a fresh one, corrupted imports, and the fuzzing entry point over mutated regions.
#include "Kiv/Compact/Serialized.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/Compact.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ByteString.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

extern char** environ;

namespace {

using namespace Kiv::Compact;
using namespace Kiv::Compact::Serialized;
using rts::Ref;
using rts::Word;
namespace KT = Kiv::Types;
namespace ByteString = Kiv::Internal::ByteString;
constexpr rts::World w{};

Ref ints(int64_t n) {
  Ref l = KT::Nil;
  for (int64_t i = n; i-- > 0;) l = KT::op_colon(kiv::make_int(i), l);
  return l;
}
bool is_just(Ref m) { return rts::eval(m).tag() == Kiv::Internal::Base::Just_con; }
Ref from_just(Ref m) { return rts::field(rts::eval(m).obj(), 0); }

/*
 * The fixture: (shared, shared, cycle, a million cells) where `shared` is one list of strings, the
 * cycle is 1 2 3 1 2 3 ..., and the long list counts up from 0.
 */
Ref cycle123() {
  Ref c3 = KT::op_colon(kiv::make_int(3), KT::Nil);
  Ref c1 = KT::op_colon(kiv::make_int(1), KT::op_colon(kiv::make_int(2), c3));
  rts::init_field(c3.obj(), 1, c1);
  return c1;
}
size_t long_length() { return rts::gc_stress_size(1000000, 2000); }
Ref fixture() {
  Ref shared = kiv::make_list({kiv::make_string("one"), kiv::make_string("two")});
  return kiv::make_tuple(shared, shared, cycle123(), ints(int64_t(long_length())));
}

// Checks a copy of the fixture: its values, and whether the two shared components are one object.
void check_fixture(Ref v, bool shared) {
  auto [a, b, cyc, longl] = kiv::components<4>(v);
  EXPECT_EQ(kiv::to_string(kiv::to_vector(a)[1]), "two");
  EXPECT_EQ(rts::eval(a).obj() == rts::eval(b).obj(), shared);
  std::vector<int64_t> got;
  Ref l = rts::eval(cyc);
  for (int i = 0; i < 7; i++, l = rts::eval(rts::field(l.obj(), 1)))
    got.push_back(kiv::to_int(rts::field(l.obj(), 0)));
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 3, 1, 2, 3, 1}));
  int64_t n = 0, sum = 0;
  for (Ref c = rts::eval(longl); c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1)))
    n++, sum += kiv::to_int(rts::field(c.obj(), 0));
  EXPECT_EQ(n, int64_t(long_length()));
  EXPECT_EQ(sum, n * (n - 1) / 2);
}

// The description and the byte strings of a region, taken inside withSerializedCompact.
struct Taken {
  rts::Root description, strings;
};
Ref take_blocks(rts::Addr out, Ref description, rts::World) {
  auto* t = reinterpret_cast<Taken*>(const_cast<uint8_t*>(out));
  t->description.set(description);
  std::vector<Ref, rts::TracedAllocator<Ref>> strings;
  for (Ref l = rts::eval(serializedCompactBlockList(description)); l.tag() == KT::op_colon_con;
       l = rts::eval(rts::field(l.obj(), 1))) {
    Ref pair = rts::eval(rts::field(l.obj(), 0));
    auto* p = reinterpret_cast<const char*>(
        rts::raw_field(rts::eval(rts::field(pair.obj(), 0)).obj(), 0));
    strings.push_back(ByteString::from_bytes({p, kiv::to_word(rts::field(pair.obj(), 1))}));
  }
  Ref list = KT::Nil;
  for (size_t i = strings.size(); i-- > 0;) list = KT::op_colon(strings[i], list);
  t->strings.set(list);
  return Kiv::Tuple::Unit;
}
void take(Ref c, Taken& t) {
  withSerializedCompact(c, rts::closure<take_blocks>(reinterpret_cast<rts::Addr>(&t)), w);
}

TEST(Serialized, RoundTripsThroughByteStringsKeepingSharingExactlyWhenAsked) {
  for (bool sharing : {false, true}) {
    Ref c = sharing ? compactWithSharing(fixture(), w) : compact(fixture(), w);
    Taken t;
    take(c, t);
    Ref back = importCompactByteStrings(t.description.get(), t.strings.get(), w);
    ASSERT_TRUE(is_just(back));
    check_fixture(getCompact(from_just(back)), sharing);
    // The imported region is a region like any other.
    Ref d = compactAdd(from_just(back), kiv::make_int(5), w);
    EXPECT_EQ(kiv::to_int(getCompact(d)), 5);
    EXPECT_TRUE(kiv::to_bool(inCompact(from_just(back), getCompact(d), w)));
  }
}

// Runs this program's test `name` in a child process with `env` added to the environment; its exit
// status, as waitpid gives it.
int run_child(const char* name, const std::string& env) {
  std::string variable = env;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; e++) envp.push_back(*e);
  envp.push_back(variable.data());
  envp.push_back(nullptr);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  std::string filter = std::string("--gtest_filter=") + name;
  char* argv[] = {self, filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Imports the region in the file named by KIV_REGION_FILE: run by the test below in a fresh
// process, where the libraries may lie at other addresses.
TEST(Serialized, ChildImportsTheRegionFile) {
  const char* file = std::getenv("KIV_REGION_FILE");
  if (file == nullptr) GTEST_SKIP() << "run by RoundTripsThroughAFreshProcess";
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string bytes = s.str();
  Ref back = import_region_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(is_just(back));
  check_fixture(getCompact(from_just(back)), true);
  std::printf("kiv-core's data lies at %p here\n", static_cast<const void*>(&KT::Nil));
}

TEST(Serialized, RoundTripsThroughAFreshProcess) {
  std::string bytes = region_bytes(compactWithSharing(fixture(), w));
  char path[] = "/tmp/kiv-region-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  int status =
      run_child("Serialized.ChildImportsTheRegionFile", std::string("KIV_REGION_FILE=") + path);
  std::remove(path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::printf("kiv-core's data lies at %p in the parent\n", static_cast<const void*>(&KT::Nil));
}

// A filler that records each call and copies nothing: (block address, size) per call.
std::vector<std::pair<Word, Word>> filler_calls;
Ref record_filler(Ref ptr, Ref size, rts::World) {
  filler_calls.emplace_back(rts::raw_field(rts::eval(ptr).obj(), 0), kiv::to_word(size));
  return Kiv::Tuple::Unit;
}
Ref raising_root() { rts::raise_divide_by_zero(); }

Ref description_of(std::vector<std::pair<Word, Word>> blocks, Ref root) {
  Ref list = KT::Nil;
  for (size_t i = blocks.size(); i-- > 0;)
    list = KT::op_colon(
        Kiv::Tuple::Tuple2(Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(blocks[i].first)),
                           kiv::make_word(blocks[i].second)),
        list);
  return SerializedCompact(list, root);
}

TEST(Serialized, BlockListsAndFillers) {
  // A region of one block serialises to one pair.
  Ref c = compact(ints(3), w);
  Taken t;
  take(c, t);
  auto [first, size] = rts::prim::compactGetFirstBlock_h(rts::field(rts::eval(c).obj(), 0), w);
  Ref pairs = rts::eval(serializedCompactBlockList(t.description.get()));
  ASSERT_EQ(kiv::to_vector(pairs).size(), 1u);
  Ref pair = rts::eval(kiv::to_vector(pairs)[0]);
  EXPECT_EQ(rts::raw_field(rts::eval(rts::field(pair.obj(), 0)).obj(), 0), Word(first));
  EXPECT_EQ(kiv::to_word(rts::field(pair.obj(), 1)), size);

  // No blocks: Nothing, no filler call, the root never looked at.
  filler_calls.clear();
  Ref empty = SerializedCompact(KT::Nil, kiv::suspend<raising_root>());
  EXPECT_FALSE(is_just(importCompact(empty, rts::fun<record_filler>(), w)));
  EXPECT_TRUE(filler_calls.empty());

  // One call per pair, in order, with the new block and the pair's size; blocks of zeros hold
  // no region.
  Ref d = description_of({{0x1000, 64}, {0x2000, 128}, {0x3000, 32}},
                         Kiv::Internal::Types::Ptr(nullptr));
  EXPECT_FALSE(is_just(importCompact(d, rts::fun<record_filler>(), w)));
  ASSERT_EQ(filler_calls.size(), 3u);
  EXPECT_EQ(filler_calls[0].second, 64u);
  EXPECT_EQ(filler_calls[1].second, 128u);
  EXPECT_EQ(filler_calls[2].second, 32u);
  for (auto [addr, n] : filler_calls) EXPECT_NE(addr, 0x1000u);
}

TEST(Serialized, ByteStringsThatDoNotFitGiveNothingBeforeAnything) {
  Ref c = compact(ints(3), w);
  Taken t;
  take(c, t);
  std::vector<Ref, rts::TracedAllocator<Ref>> strings = kiv::to_vector(t.strings.get());
  std::string bytes(ByteString::bytes_of(strings[0]));
  auto list = [](std::initializer_list<Ref> xs) { return kiv::make_list(xs); };
  struct Case {
    const char* what;
    Ref strings;
  } cases[] = {
      {"one too many", list({strings[0], ByteString::from_bytes("x")})},
      {"one too few", KT::Nil},
      {"one byte short", list({ByteString::from_bytes(bytes.substr(1))})},
      {"one byte long", list({ByteString::from_bytes(bytes + "x")})},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(kiv::to_bool(
        importCompactByteStrings_go(serializedCompactBlockList(t.description.get()), k.strings)))
        << k.what;
    EXPECT_FALSE(is_just(importCompactByteStrings(t.description.get(), k.strings, w))) << k.what;
  }
  EXPECT_TRUE(kiv::to_bool(importCompactByteStrings_go(KT::Nil, KT::Nil)));
  EXPECT_FALSE(is_just(importCompactByteStrings(SerializedCompact(KT::Nil, KT::Nil), KT::Nil, w)));
}

/*
 * Corrupted regions.  The bytes of a small region of several blocks (region_bytes' layout: root,
 * count, count pairs of address and size, then the blocks) are changed one way each; every import
 * must give Nothing, and nothing may crash: as they are (the checksum fails), and stamped with the
 * checksum of the changed bytes, as a forger would (the import's walk must find the change).
 */
struct Layout {
  std::string bytes;
  Word count() const { return word(8); }
  Word word(size_t at) const {
    Word v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  }
  void set(size_t at, Word v) { std::memcpy(bytes.data() + at, &v, 8); }
  size_t block_start(Word i) const {
    size_t at = 16 + 16 * count();
    for (Word k = 0; k < i; k++) at += word(16 + 16 * k + 8);
    return at;
  }
  Word block_address(Word i) const { return word(16 + 16 * i); }
};

Layout small_region() {
  Ref c = compactSized(kiv::make_int(0), KT::True, ints(300), w);  // a few blocks of 4064 bytes
  return {region_bytes(c)};
}

bool imports(const std::string& bytes) {
  return is_just(import_region_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Ref a_function(Ref x) { return x; }

TEST(Serialized, CorruptedImportsGiveNothing) {
  Layout good = small_region();
  ASSERT_GE(good.count(), 3u);
  ASSERT_TRUE(imports(good.bytes));
  Word root = good.word(0);
  // The root is a list cell of the first block: its head field is the word after its header.
  auto offset_in_block = [&](Word address) {
    for (Word i = 0; i < good.count(); i++) {
      Word a = good.block_address(i), n = good.word(16 + 16 * i + 8);
      if (address >= a && address < a + n) return good.block_start(i) + (address - a);
    }
    return size_t(0);
  };
  size_t root_at = offset_in_block(root & ~Word(7));
  ASSERT_NE(root_at, 0u);
  // Fields follow the object header; a block header is a byte array (its length, then the magic
  // word and the block's own address), and the first one's library table follows its count.
  constexpr size_t H = 8 * rts::kHeaderWords;
  constexpr size_t kLength = H, kMagic = H + 8, kSelf = H + 16, kLibraries = H + 32;
  struct Case {
    const char* what;
    std::function<void(Layout&)> change;
  } cases[] = {
      {"a truncated block",
       [](Layout& l) {
         // The last block loses its last word, in its size and its bytes.
         Word last = l.count() - 1;
         l.set(16 + 16 * last + 8, l.word(16 + 16 * last + 8) - 8);
         l.bytes.resize(l.bytes.size() - 8);
       }},
      {"a flipped reference", [&](Layout& l) { l.set(root_at + H, l.word(root_at + H) + 8); }},
      {"a reference outside every block and library",
       [&](Layout& l) { l.set(root_at + H + 8, 0x10); }},
      {"a foreign info pointer",
       [&](Layout& l) {
         l.set(root_at, reinterpret_cast<Word>(rts::fun<a_function>().obj()->info_relaxed()));
       }},
      {"an info pointer into a constructor's description",
       [&](Layout& l) { l.set(root_at, l.word(root_at) + 16); }},
      {"a root off an object start", [](Layout& l) { l.set(0, l.word(0) + 8); }},
      {"a root with another constructor's tag",
       [](Layout& l) { l.set(0, (l.word(0) & ~Word(7)) | 1); }},
      {"a block list in the wrong order",
       [](Layout& l) {
         // Blocks 0 and 1 swapped, in the list and in the bytes.
         std::string b0 = l.bytes.substr(l.block_start(0), l.word(24));
         std::string b1 = l.bytes.substr(l.block_start(1), l.word(40));
         Word a0 = l.word(16), s0 = l.word(24);
         l.set(16, l.word(32));
         l.set(24, l.word(40));
         l.set(32, a0);
         l.set(40, s0);
         l.bytes.replace(l.block_start(0), b0.size() + b1.size(), b1 + b0);
       }},
      {"a library of another build",
       [&](Layout& l) {
         // The first library's identity, in the first block's header.
         size_t id = l.block_start(0) + kLibraries + 24;
         l.bytes[id] = char(l.bytes[id] ^ 1);
       }},
      {"overlapping blocks",
       [&](Layout& l) {
         size_t self = l.block_start(1) + kSelf;
         l.set(self, l.word(l.block_start(0) + kSelf) + 8);
       }},
      {"a byte array longer than its block",
       [&](Layout& l) { l.set(l.block_start(1) + kLength, 1 << 20); }},
      {"no header in the first block", [&](Layout& l) { l.set(l.block_start(0) + kMagic, 0); }},
  };
  for (const Case& k : cases) {
    Layout bad = good;
    k.change(bad);
    for (bool stamped : {false, true}) {
      if (stamped) {
        ASSERT_TRUE(
            seal_region_bytes(reinterpret_cast<uint8_t*>(bad.bytes.data()), bad.bytes.size()));
      }
      EXPECT_FALSE(imports(bad.bytes)) << k.what << (stamped ? ", stamped" : "");
      EXPECT_FALSE(
          fuzz_import(reinterpret_cast<const uint8_t*>(bad.bytes.data()), bad.bytes.size()))
          << k.what << (stamped ? ", stamped" : "");
    }
  }
  EXPECT_TRUE(imports(good.bytes));  // the good bytes were never changed
}

// A list of (Int, String) pairs, and reading one back.
using Pairs = std::vector<std::pair<int64_t, std::string>>;
Ref pairs_value(const Pairs& ps) {
  Ref l = KT::Nil;
  for (size_t i = ps.size(); i-- > 0;)
    l = KT::op_colon(kiv::make_tuple(kiv::make_int(ps[i].first), kiv::make_string(ps[i].second)),
                     l);
  return l;
}
Pairs read_pairs(Ref list) {
  Pairs out;
  for (Ref p : kiv::to_vector(list)) {
    auto [n, text] = kiv::components<2>(p);
    out.emplace_back(kiv::to_int(n), kiv::to_string(text));
  }
  return out;
}

// Accidental damage: one 8-byte word of a serialised [(Int, String)] region replaced by another
// word of the same bytes, or one byte changed.  Every such import gives Nothing, except where the
// import reads nothing: the block addresses of the list, which leave the value as it was.  (The
// fix-up's walk alone let a pair's reference moved to an Int through: both have tag 1.)
TEST(Serialized, DamageToAnyByteGivesNothing) {
  Pairs want;
  for (int64_t i = 0; i < 150; i++) want.emplace_back(i * 7919 - 500, "item " + std::to_string(i));
  Layout good{region_bytes(compact(pairs_value(want), w))};
  ASSERT_GE(good.count(), 2u);
  const std::string& base = good.bytes;
  auto unread = [&](size_t at) {
    return at >= 16 && at < 16 + 16 * good.count() && (at - 16) % 16 < 8;
  };
  auto check = [&](const std::string& bytes, size_t at, const char* what) {
    Ref m = import_region_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (unread(at)) {
      ASSERT_TRUE(is_just(m)) << what << " at " << at;
      EXPECT_EQ(read_pairs(getCompact(from_just(m))), want) << what << " at " << at;
    } else {
      EXPECT_FALSE(is_just(m)) << what << " at " << at;
    }
  };
  check(base, 16, "nothing changed");
  std::mt19937_64 rng(20270105);
  size_t words = base.size() / 8;
  for (size_t i = rts::gc_stress_size(2000, 200); i-- > 0;) {
    size_t at = 8 * (rng() % words), from = 8 * (rng() % words);
    if (base.compare(at, 8, base, from, 8) == 0) continue;
    std::string bad = base;
    bad.replace(at, 8, base, from, 8);
    check(bad, at, "a word replaced by another");
  }
  for (size_t i = rts::gc_stress_size(1000, 100); i-- > 0;) {
    size_t at = rng() % base.size();
    std::string bad = base;
    bad[at] = char(bad[at] ^ (1 + rng() % 255));
    check(bad, at, "a byte changed");
  }
}

// Imports of one block of each size below, filled by a filler that writes nothing: run in a child
// process by the test below.  A block the system cannot give raises the size error, one it grants
// is not written page by page, and the program goes on.
Ref no_filler(Ref, Ref, rts::World) { return Kiv::Tuple::Unit; }
TEST(Serialized, ChildImportsImpossibleBlocks) {
  if (std::getenv("KIV_IMPOSSIBLE_BLOCKS") == nullptr)
    GTEST_SKIP() << "run by ImpossibleBlockSizesRaiseAndTheProgramGoesOn";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  struct Case {
    Word size;
    bool may_be_had;  // by the system, if it grants that much address space
  } cases[] = {
      {Word(1) << 32, true},        {Word(1) << 39, true}, {Word(1) << 40, true},
      {(Word(1) << 40) + 1, false}, {~Word(0), false},
  };
  for (const Case& k : cases) {
    std::string outcome;
    try {
      Ref d = description_of({{0x1000, k.size}},
                             Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(0x1008)));
      outcome = is_just(importCompact(d, rts::fun<no_filler>(), w)) ? "Just" : "Nothing";
    } catch (const rts::LangException& e) {
      const char* text = rts::invalid_argument_text(e.value());
      outcome = text != nullptr ? text : e.what();
    }
    std::string size_error = "compactAllocateBlock#: size too large: " + std::to_string(k.size);
    if (outcome != "Nothing" || !k.may_be_had) {
      EXPECT_EQ(outcome.substr(0, size_error.size()), size_error) << k.size;
    }
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
  // Regions still come and go.
  Taken t;
  take(compact(ints(1000), w), t);
  Ref back = importCompactByteStrings(t.description.get(), t.strings.get(), w);
  ASSERT_TRUE(is_just(back));
  EXPECT_EQ(kiv::to_vector(getCompact(from_just(back))).size(), 1000u);
}

TEST(Serialized, ImpossibleBlockSizesRaiseAndTheProgramGoesOn) {
  int status = run_child("Serialized.ChildImportsImpossibleBlocks", "KIV_IMPOSSIBLE_BLOCKS=1");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Serialized, FuzzEntryPointSurvivesMutatedRegions) {
  Layout good = small_region();
  const std::string& base = good.bytes;
  ASSERT_TRUE(fuzz_import(reinterpret_cast<const uint8_t*>(base.data()), base.size()));
  std::mt19937_64 rng(20261213);
  size_t runs = rts::gc_stress_size(100000, 300), accepted = 0;
  for (size_t i = 0; i < runs; i++) {
    std::string m = base;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % m.size();
      switch (rng() % 5) {
        case 0:  // a flipped bit
          m[at] = char(m[at] ^ (1 << (rng() % 8)));
          break;
        case 1:  // a random byte
          m[at] = char(rng());
          break;
        case 2: {  // a random word, aligned
          Word v = rng();
          size_t a = at & ~size_t(7);
          if (a + 8 <= m.size()) std::memcpy(m.data() + a, &v, 8);
          break;
        }
        case 3: {  // a word moved by a small step
          size_t a = at & ~size_t(7);
          if (a + 8 <= m.size()) {
            Word v;
            std::memcpy(&v, m.data() + a, 8);
            v += Word(int64_t(rng() % 65) - 32);
            std::memcpy(m.data() + a, &v, 8);
          }
          break;
        }
        default:  // cut short
          m.resize(at);
          break;
      }
      if (m.empty()) break;
    }
    // As they are, and stamped with their checksum, so that the walk meets every change.
    accepted += fuzz_import(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    if (seal_region_bytes(reinterpret_cast<uint8_t*>(m.data()), m.size()))
      accepted += fuzz_import(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  }
  std::printf("%zu of %zu mutated regions imported\n", accepted, runs);
}

// An info pointer moved anywhere near the table it names lands on whatever the library holds
// there: other tables, texts, the space between two globals.  The import probes it there and
// refuses it (or takes it, if it is a constructor's table) without reading outside the objects
// the library holds; the address sanitizer reported such a probe as an overflow of a global.  The
// changed bytes are stamped with their checksum, so that the import gets as far as the probe.
TEST(Serialized, InfoPointersMovedAcrossALibraryAreProbedWithinItsObjects) {
  Layout good = small_region();
  Word root = good.word(0) & ~Word(7);
  size_t root_at = 0;
  for (Word i = 0; i < good.count(); i++) {
    Word a = good.block_address(i), n = good.word(16 + 16 * i + 8);
    if (root >= a && root < a + n) root_at = good.block_start(i) + (root - a);
  }
  ASSERT_NE(root_at, 0u);
  Word info = good.word(root_at);
  size_t taken = 0;
  for (int64_t step = -4096; step <= 4096; step++) {
    Layout moved = good;
    moved.set(root_at, info + Word(step * 8));
    ASSERT_TRUE(
        seal_region_bytes(reinterpret_cast<uint8_t*>(moved.bytes.data()), moved.bytes.size()));
    taken += imports(moved.bytes);
  }
  EXPECT_GE(taken, 1u);  // the table itself, at step 0
}

}  // namespace
