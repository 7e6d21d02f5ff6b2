// Coverage data against plain C++: reading a 20 MB tick-count file against a reader of the same
// text that parses the numbers with std::from_chars, writing it (over a file that is replaced, and
// over one with a second link, which is written in place) against std::to_chars and fwrite of the
// same bytes, reading a module index of 10^5 entries (4 MB) against a byte-level reader
// into vectors, and building the span forest of 10^5 entries against std::sort of the spans.
// The index cases also count the bytes each side builds per byte of the file (kiv: what the
// reader allocates; the reference: its vectors and strings).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Control/Settle.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Tix.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace KT = Kiv::Types;
namespace Time = Kiv::Internal::Time;
namespace Tuple = Kiv::Tuple;
namespace Tix = Trace::Tally::Tix;
namespace Mix = Trace::Tally::Mix;
namespace TallyUtil = Trace::Tally::Util;

// ---- A 20 MB tick-count file
// ----------------------------------------------------------------------

// 200 modules of counts spread over many magnitudes, as a long-running program leaves them.
struct Counts {
  std::vector<std::string> names;
  std::vector<uint32_t> hashes;
  std::vector<std::vector<uint64_t>> ticks;
};

const Counts& counts() {
  static const Counts c = [] {
    Counts c;
    std::mt19937_64 rng(42);
    size_t bytes = 0;
    for (int m = 0; bytes < 20'000'000; ++m) {
      c.names.push_back("Program.Module" + std::to_string(m));
      c.hashes.push_back(uint32_t(rng()));
      std::vector<uint64_t> t(15000);
      for (uint64_t& x : t) {
        x = rng() >> (rng() % 64);
        bytes += std::to_string(x).size() + 1;
      }
      c.ticks.push_back(std::move(t));
    }
    return c;
  }();
  return c;
}

// The text the reference writes, which is the file's text.
void reference_text(const Counts& c, std::string& out) {
  out = "Tix [";
  char digits[24];
  for (size_t m = 0; m < c.names.size(); ++m) {
    if (m) out += ',';
    out += "TixModule \"" + c.names[m] + "\" " + std::to_string(c.hashes[m]) + " " +
           std::to_string(c.ticks[m].size()) + " [";
    for (size_t i = 0; i < c.ticks[m].size(); ++i) {
      if (i) out += ',';
      auto r = std::to_chars(digits, digits + sizeof digits, c.ticks[m][i]);
      out.append(digits, r.ptr);
    }
    out += ']';
  }
  out += ']';
}

Ref tix_value(const Counts& c) {
  kiv::ListBuilder modules;
  for (size_t m = 0; m < c.names.size(); ++m) {
    kiv::ListBuilder ticks;
    for (uint64_t x : c.ticks[m]) ticks.push(Kiv::Num::Integer::integerFromWord_h(x));
    modules.push(Tix::TixModule(kiv::make_string(c.names[m]), TallyUtil::make_hash(c.hashes[m]),
                                kiv::make_int(int64_t(c.ticks[m].size())), ticks.finish()));
  }
  return Tix::Tix(modules.finish());
}

std::string scratch_file(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-tally-bench-XXXXXX";
  return std::string(mkdtemp(dir.data())) + "/" + name;
}

// Removes the folder of a scratch file: a case that writes 20 MB each time it runs leaves nothing.
void remove_scratch(const std::string& file) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ignored);
}

const std::string& tix_file() {
  static const std::string path = [] {
    std::string p = scratch_file("run.tix"), text;
    reference_text(counts(), text);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// The reference reader: the whole file, then the same text taken apart, the numbers by
// std::from_chars.
struct Parsed {
  std::vector<std::string> names;
  std::vector<uint32_t> hashes;
  std::vector<std::vector<uint64_t>> ticks;
};
bool reference_read(const std::string& path, Parsed& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  const char *p = text.data(), *end = p + text.size();
  auto skip = [&] {
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
  };
  auto literal = [&](const char* w) {
    skip();
    size_t n = std::strlen(w);
    if (size_t(end - p) < n || std::memcmp(p, w, n) != 0) return false;
    p += n;
    return true;
  };
  out = Parsed{};
  if (!literal("Tix") || !literal("[")) return false;
  while (literal("TixModule")) {
    skip();
    const char* q = std::strchr(++p, '"');
    out.names.emplace_back(p, q);
    p = q + 1;
    uint64_t hash, count;
    skip();
    p = std::from_chars(p, end, hash).ptr;
    skip();
    p = std::from_chars(p, end, count).ptr;
    if (!literal("[")) return false;
    std::vector<uint64_t> t;
    t.reserve(count);
    while (p < end && *p != ']') {
      uint64_t v;
      p = std::from_chars(p, end, v).ptr;
      t.push_back(v);
      if (*p == ',') ++p;
    }
    ++p;
    out.hashes.push_back(uint32_t(hash));
    out.ticks.push_back(std::move(t));
    if (!literal(",")) break;
  }
  return literal("]");
}

void BM_ReadTix_kiv(benchmark::State& state) {
  Ref path = kiv::make_string(tix_file());
  for (auto _ : state) {
    Ref m = rts::eval(Tix::readTix(path, rts::World{}));
    Ref tix = KB::Just_field<0>(m);
    rts::apply(Tix::NFData_Tix, tix);
    benchmark::DoNotOptimize(tix);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20'000'000);
}

void BM_ReadTix_reference(benchmark::State& state) {
  Parsed parsed;
  for (auto _ : state) {
    if (!reference_read(tix_file(), parsed)) state.SkipWithError("cannot read back");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20'000'000);
}

const rts::Root& tix_record() {
  static const rts::Root tix(tix_value(counts()));
  return tix;
}

// The file is replaced: the text goes into a new file, renamed over the old one.
void BM_WriteTix_kiv(benchmark::State& state) {
  std::string file = scratch_file("out.tix");
  Ref path = kiv::make_string(file);
  for (auto _ : state) Tix::writeTix(path, tix_record().get(), rts::World{});
  state.SetBytesProcessed(int64_t(state.iterations()) * 20'000'000);
  remove_scratch(file);
}

// The file has a second link, so it cannot be replaced: the text goes into a new file and is then
// copied over the old one's bytes, a second write of the whole text.
void BM_WriteTixInPlace_kiv(benchmark::State& state) {
  std::string file = scratch_file("out.tix");
  std::fclose(std::fopen(file.c_str(), "wb"));
  ::link(file.c_str(), (file + ".link").c_str());
  Ref path = kiv::make_string(file);
  for (auto _ : state) Tix::writeTix(path, tix_record().get(), rts::World{});
  state.SetBytesProcessed(int64_t(state.iterations()) * 20'000'000);
  remove_scratch(file);
}

void BM_WriteTix_reference(benchmark::State& state) {
  const Counts& c = counts();
  std::string path = scratch_file("out.tix"), text;
  for (auto _ : state) {
    reference_text(c, text);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20'000'000);
  remove_scratch(path);
}

// ---- A module index of 10^5 entries -------------------------------------------------------------

// Expressions, bindings with their names and conditions, as a module's boxes come.
const std::string& mix_dir() {
  static const std::string dir = [] {
    std::string file = scratch_file("Bench.mix");
    std::string text = "Mix \"src/Program/Module.hs\" 2024-05-01 12:30:00.5 UTC 3141592653 8 [";
    for (int i = 0; i < 100000; ++i) {
      if (i) text += ',';
      std::string line = std::to_string(i / 4 + 1);
      text += "(" + line + ":" + std::to_string(i % 40 + 1) + "-" + line + ":" +
              std::to_string(i % 40 + 9) + ",";
      text += i % 4 == 0   ? "ExpBox False"
              : i % 4 == 1 ? "TopLevelBox [\"go" + std::to_string(i) + "\"]"
              : i % 4 == 2 ? "LocalBox [\"loop\",\"step\"]"
                           : "BinBox GuardBinBox True";
      text += ')';
    }
    text += ']';
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return file.substr(0, file.rfind('/'));
  }();
  return dir;
}
size_t mix_bytes() {
  FILE* f = std::fopen((mix_dir() + "/Bench.mix").c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  size_t n = size_t(std::ftell(f));
  std::fclose(f);
  return n;
}

// Every part of the record evaluated.
void force_string(Ref s) {
  for (s = rts::eval(s); s.tag() == Kiv::Types::op_colon_con;
       s = rts::eval(KT::op_colon_field<1>(s)))
    (void)rts::eval(KT::op_colon_field<0>(s));
}
void force_mix(Ref mix) {
  const rts::Obj* m = rts::eval(mix).obj();
  force_string(rts::field(m, Mix::Mix_slot[0]));
  const rts::Obj* t = rts::eval(rts::field(m, Mix::Mix_slot[1])).obj();
  (void)rts::eval(Time::UTCTime_field<0>(t));
  (void)rts::eval(Time::UTCTime_field<1>(t));
  (void)rts::eval(rts::field(m, Mix::Mix_slot[2]));
  (void)rts::eval(rts::field(m, Mix::Mix_slot[3]));
  for (Ref e = rts::eval(rts::field(m, Mix::Mix_slot[4])); e.tag() == Kiv::Types::op_colon_con;
       e = rts::eval(KT::op_colon_field<1>(e))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(e));
    (void)rts::eval(Tuple::Tuple2_field<0>(pair));
    Ref label = rts::eval(Tuple::Tuple2_field<1>(pair));
    switch (rts::con_number(label)) {
      case Mix::TopLevelBox_con:
      case Mix::LocalBox_con:
        for (Ref n = rts::eval(rts::field(label.obj(), Mix::TopLevelBox_slot[0]));
             n.tag() == Kiv::Types::op_colon_con; n = rts::eval(KT::op_colon_field<1>(n)))
          force_string(KT::op_colon_field<0>(n));
        break;
      case Mix::ExpBox_con:
        (void)rts::eval(Mix::ExpBox_field<0>(label));
        break;
      default:
        (void)rts::eval(rts::field(label.obj(), Mix::BinBox_slot[0]));
        (void)rts::eval(rts::field(label.obj(), Mix::BinBox_slot[1]));
    }
  }
}

void BM_ReadMix_kiv(benchmark::State& state) {
  Ref dirs = kiv::make_list({kiv::make_string(mix_dir())});
  Ref module = Kiv::Internal::Base::Left(kiv::make_string("Bench"));
  rts::Root keep(kiv::make_list({dirs, module}));
  int64_t allocated = 0;
  // One read before the clock: the first grows the collected heap to its working size.
  force_mix(Mix::readMix(dirs, module, rts::World{}));
  for (auto _ : state) {
    int64_t before = rts::allocation_counter();
    Ref mix = Mix::readMix(dirs, module, rts::World{});
    force_mix(mix);
    allocated = before - rts::allocation_counter();
    benchmark::DoNotOptimize(mix);
  }
  state.counters["bytes_per_file_byte"] = double(allocated) / double(mix_bytes());
}

// The reference reader: the whole file, then the same text taken apart into vectors.
struct RefEntry {
  int64_t l1, c1, l2, c2;
  int kind, cond;
  bool flag;
  std::vector<std::string> names;
};
struct RefMix {
  std::string path, time;
  uint64_t hash = 0;
  int64_t tab_stop = 0;
  std::vector<RefEntry> entries;
};
// The file's bytes go to `text`, which keeps its capacity from one read to the next.
bool reference_read_mix(const std::string& file, std::string& text, RefMix& out) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  text.clear();
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  const char *p = text.data(), *end = p + text.size();
  auto literal = [&](std::string_view w) {
    while (p < end && *p == ' ') ++p;
    if (size_t(end - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0) return false;
    p += w.size();
    return true;
  };
  auto quoted = [&](std::string& s) {
    if (!literal("\"")) return false;
    const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
    if (!q) return false;
    s.assign(p, q);
    p = q + 1;
    return true;
  };
  auto number = [&](auto& v) {
    while (p < end && *p == ' ') ++p;
    auto r = std::from_chars(p, end, v);
    p = r.ptr;
    return r.ec == std::errc();
  };
  out = RefMix{};
  if (!literal("Mix") || !quoted(out.path)) return false;
  const char* utc = std::strstr(p, " UTC");
  if (!utc) return false;
  out.time.assign(p + 1, utc);
  p = utc + 4;
  if (!number(out.hash) || !number(out.tab_stop) || !literal("[")) return false;
  while (literal("(")) {
    RefEntry e{};
    if (!number(e.l1) || !literal(":") || !number(e.c1) || !literal("-") || !number(e.l2) ||
        !literal(":") || !number(e.c2) || !literal(","))
      return false;
    if (literal("ExpBox")) {
      e.kind = 0;
      e.flag = literal("True");
      if (!e.flag && !literal("False")) return false;
    } else if (bool top = literal("TopLevelBox ["); top || literal("LocalBox [")) {
      e.kind = top ? 1 : 2;
      for (std::string name; quoted(name); literal(",")) e.names.push_back(name);
      if (!literal("]")) return false;
    } else if (literal("BinBox")) {
      e.kind = 3;
      e.cond = literal("GuardBinBox")  ? 0
               : literal("CondBinBox") ? 1
               : literal("QualBinBox") ? 2
                                       : -1;
      e.flag = literal("True");
      if (e.cond < 0 || (!e.flag && !literal("False"))) return false;
    } else {
      return false;
    }
    if (!literal(")")) return false;
    out.entries.push_back(std::move(e));
    if (!literal(",")) break;
  }
  return literal("]");
}

void BM_ReadMix_reference(benchmark::State& state) {
  RefMix parsed;
  std::string text;
  reference_read_mix(mix_dir() + "/Bench.mix", text, parsed);
  for (auto _ : state) {
    if (!reference_read_mix(mix_dir() + "/Bench.mix", text, parsed))
      state.SkipWithError("no parse");
    benchmark::DoNotOptimize(parsed);
  }
  size_t bytes = parsed.path.capacity() + parsed.time.capacity() +
                 parsed.entries.capacity() * sizeof(RefEntry);
  for (const RefEntry& e : parsed.entries) {
    bytes += e.names.capacity() * sizeof(std::string);
    for (const std::string& n : e.names) bytes += n.size() > 15 ? n.capacity() : 0;
  }
  state.counters["bytes_per_file_byte"] = double(bytes) / double(mix_bytes());
}

// ---- The span forest of 10^5 entries
// ----------------------------------------------------------------

// A module's boxes: declarations one after another, each with nested expressions and a small
// expression beside each level.
const std::vector<TallyUtil::Span>& module_spans() {
  static const std::vector<TallyUtil::Span> spans = [] {
    std::vector<TallyUtil::Span> s;
    for (int64_t d = 0; s.size() < 100000; ++d) {
      int64_t line = d * 40 + 1;
      s.push_back({line, 1, line + 39, 80});
      for (int64_t k = 1; k < 20 && s.size() < 100000; ++k) {
        s.push_back({line + k, k, line + 39 - k, 80 - k});
        if (s.size() < 100000) s.push_back({line + k, k + 1, line + k, k + 5});
      }
    }
    return s;
  }();
  return spans;
}

void BM_Forest_kiv(benchmark::State& state) {
  kiv::ListBuilder b;
  int64_t i = 0;
  for (const TallyUtil::Span& s : module_spans())
    b.push(kiv::make_tuple(TallyUtil::P(s.l1, s.c1, s.l2, s.c2), kiv::make_int(i++)));
  static const rts::Root entries(b.finish());
  for (auto _ : state) {
    Ref forest = rts::eval(Mix::createMixEntryDom(Kiv::Internal::Show::Show_Int, entries.get()));
    benchmark::DoNotOptimize(forest);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void BM_Forest_reference(benchmark::State& state) {
  std::vector<TallyUtil::Span> spans;
  for (auto _ : state) {
    spans = module_spans();
    std::sort(spans.begin(), spans.end(), [](const TallyUtil::Span& a, const TallyUtil::Span& b) {
      return std::tie(a.l1, a.c1, b.l2, b.c2) < std::tie(b.l1, b.c1, a.l2, a.c2);
    });
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

BENCHMARK(BM_ReadTix_kiv)->Name("BM_ReadTix/kiv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTix_reference)
    ->Name("BM_ReadTix/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Before the writer's case, whose record stays alive (and is marked by every collection) after it.
BENCHMARK(BM_ReadMix_kiv)->Name("BM_ReadMix/kiv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadMix_reference)
    ->Name("BM_ReadMix/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteTix_kiv)->Name("BM_WriteTix/kiv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTix_reference)
    ->Name("BM_WriteTix/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteTixInPlace_kiv)
    ->Name("BM_WriteTixInPlace/kiv")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteTix_reference)
    ->Name("BM_WriteTixInPlace/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Forest_kiv)->Name("BM_Forest/kiv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Forest_reference)
    ->Name("BM_Forest/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
