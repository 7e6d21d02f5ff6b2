// Measuring the live heap, for tests that bound what a computation keeps alive.
#pragma once

#include <algorithm>
#include <cstddef>

namespace rts {

/// Bytes of the collected heap in use right after a full collection: the live objects, rounded up
/// to whole blocks of the collector.  The dead stack below the caller is cleared first, so words
/// earlier calls left there do not count (Note [Streaming a list] in rts/gc.hpp).
/// `EXPECT_LT(rts::live_heap_bytes(), size_t(64) << 20);`
size_t live_heap_bytes();

/*
 * The largest live heap seen at a few points of a long computation: a producer of a stream calls
 * sample() every so many elements, and the test states the bound on peak().
 *
 *   rts::LiveHeapPeak peak;               // in the test
 *   if (i % (1 << 20) == 0) peak.sample();  // in the producer
 *   EXPECT_LT(peak.peak(), size_t(64) << 20);
 */
class LiveHeapPeak {
 public:
  void sample() { peak_ = std::max(peak_, live_heap_bytes()); }
  size_t peak() const { return peak_; }

 private:
  size_t peak_ = 0;
};

}  // namespace rts
