// Path operations on 40-byte 8-bit strings beside std::filesystem::path's nearest equivalents:
// combine against operator/, takeDirectory against parent_path, splitDirectories against
// iterating the path into a vector, normalise against lexically_normal, splitExtension (both
// halves made) against replace_extension and extension.  A std::filesystem::path splits itself
// into its components when it is made, outside the timed loops here, so iterating it copies a
// split already done; the kiv operations split the bytes every time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Tuple.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace PI = System::OsPath::Posix::Internal;
namespace SBS = Kiv::Internal::ShortByteString;
namespace fs = std::filesystem;

// Each 40 bytes long.
const std::string kPath = "/usr/local/share/kiv/projects/notes.txt1";
const std::string kDirectory = "/usr/local/share/kiv/projects";  // 29 bytes; 30 with its '/'
const std::string kName = "notes.txt1";                          // 10 bytes
const std::string kUnnormal = "/usr//local/./share/kiv/../notes.txt/abc";
const std::string kArchive = "/usr/local/share/kiv/projects/na.tar.gz1";

// ---- combine ------------------------------------------------------------------------------------

void BM_Combine_kiv(benchmark::State& state) {
  Ref a = SBS::from_bytes(kDirectory), b = SBS::from_bytes(kName);
  for (auto _ : state) benchmark::DoNotOptimize(PI::combine(a, b));
}
void BM_Combine_reference(benchmark::State& state) {
  fs::path a = kDirectory, b = kName;
  for (auto _ : state) benchmark::DoNotOptimize(a / b);
}

// ---- takeDirectory ------------------------------------------------------------------------------

void BM_TakeDirectory_kiv(benchmark::State& state) {
  Ref p = SBS::from_bytes(kPath);
  for (auto _ : state) benchmark::DoNotOptimize(PI::takeDirectory(p));
}
void BM_TakeDirectory_reference(benchmark::State& state) {
  fs::path p = kPath;
  for (auto _ : state) benchmark::DoNotOptimize(p.parent_path());
}

// ---- splitDirectories ---------------------------------------------------------------------------

void BM_SplitDirectories_kiv(benchmark::State& state) {
  Ref p = SBS::from_bytes(kPath);
  for (auto _ : state) benchmark::DoNotOptimize(PI::splitDirectories(p));
}
void BM_SplitDirectories_reference(benchmark::State& state) {
  fs::path p = kPath;
  for (auto _ : state) {
    std::vector<fs::path> parts(p.begin(), p.end());
    benchmark::DoNotOptimize(parts.data());
  }
}

// ---- normalise ----------------------------------------------------------------------------------

void BM_Normalise_kiv(benchmark::State& state) {
  Ref p = SBS::from_bytes(kUnnormal);
  for (auto _ : state) benchmark::DoNotOptimize(PI::normalise(p));
}
void BM_Normalise_reference(benchmark::State& state) {
  fs::path p = kUnnormal;
  for (auto _ : state) benchmark::DoNotOptimize(p.lexically_normal());
}

// ---- splitExtension -----------------------------------------------------------------------------

void BM_SplitExtension_kiv(benchmark::State& state) {
  Ref p = SBS::from_bytes(kArchive);
  for (auto _ : state) {
    Ref pair = rts::eval(PI::splitExtension(p));
    benchmark::DoNotOptimize(rts::eval(Kiv::Tuple::Tuple2_field<0>(pair)));
    benchmark::DoNotOptimize(rts::eval(Kiv::Tuple::Tuple2_field<1>(pair)));
  }
}
void BM_SplitExtension_reference(benchmark::State& state) {
  fs::path p = kArchive;
  for (auto _ : state) {
    fs::path stem = p;
    stem.replace_extension();
    benchmark::DoNotOptimize(stem);
    benchmark::DoNotOptimize(p.extension());
  }
}

}  // namespace

BENCHMARK(BM_Combine_kiv)->Name("BM_Combine/kiv");
BENCHMARK(BM_Combine_reference)->Name("BM_Combine/reference");
BENCHMARK(BM_TakeDirectory_kiv)->Name("BM_TakeDirectory/kiv");
BENCHMARK(BM_TakeDirectory_reference)->Name("BM_TakeDirectory/reference");
BENCHMARK(BM_SplitDirectories_kiv)->Name("BM_SplitDirectories/kiv");
BENCHMARK(BM_SplitDirectories_reference)->Name("BM_SplitDirectories/reference");
BENCHMARK(BM_Normalise_kiv)->Name("BM_Normalise/kiv");
BENCHMARK(BM_Normalise_reference)->Name("BM_Normalise/reference");
BENCHMARK(BM_SplitExtension_kiv)->Name("BM_SplitExtension/kiv");
BENCHMARK(BM_SplitExtension_reference)->Name("BM_SplitExtension/reference");

BENCHMARK_MAIN();
