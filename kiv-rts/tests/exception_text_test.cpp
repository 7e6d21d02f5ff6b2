// The text of a language exception: made once however many threads ask, and never fatal.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using rts::Ref;

// Exception values whose describer is slow, throws a C++ exception, or raises a language one.
constinit const auto slow_info = rts::con_info("kiv-rts-tests:Test.Slow", 0, 0, 0);
constinit const auto throws_info = rts::con_info("kiv-rts-tests:Test.Throws", 0, 0, 0);
constinit const auto raises_info = rts::con_info("kiv-rts-tests:Test.Raises", 0, 0, 0);
constinit const auto controls_info = rts::con_info("kiv-rts-tests:Test.Controls", 0, 0, 0);
// Each value is a static constructor with no fields, referred to with tag 1. The describer tells
// them apart only by their info pointer.
constinit const rts::StaticObj<0> slow_closure{&slow_info.info};
constinit const rts::StaticObj<0> throws_closure{&throws_info.info};
constinit const rts::StaticObj<0> raises_closure{&raises_info.info};
constinit const rts::StaticObj<0> controls_closure{&controls_info.info};

// Counts how often the slow value is described. The shared-exception test expects exactly one
// description across all threads and the copy.
std::atomic<int> slow_descriptions{0};

// Sets text and returns true for the slow and the control-bytes values. The other two escape by a
// C++ or a language exception, and any other value gives false.
bool describe_test_values(Ref e, std::string& text) {
  const rts::Info* i = e.obj()->info_relaxed();
  if (i == &slow_info.info) {
    slow_descriptions++;
    // The sleep keeps the first describer busy while the other threads ask, so a second
    // description would show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    text = "a slowly described exception, long enough not to fit a short string";
    return true;
  }
  if (i == &throws_info.info) throw std::runtime_error("describer failed");
  if (i == &raises_info.info) rts::raise_overflow();
  if (i == &controls_info.info) {
    // The literal holds a NUL byte, so the length comes from sizeof minus its terminator. A
    // C-string constructor would stop at the NUL. The test at 473 expects NUL, ESC and DEL
    // escaped, while newline, tab and the last two bytes pass through unchanged.
    static constexpr char kText[] = "a\0b: open: failed\n\tat x\x1b\x7f\xc3\xa9";
    text = std::string(kText, sizeof kText - 1);
    return true;
  }
  return false;
}

void register_describer() {
  // A function-local static is initialised once, even under concurrent first calls, so however
  // many tests call this the describer is added only once.
  static const bool once = (rts::add_exception_describer(describe_test_values), true);
  (void)once;
}

TEST(ExceptionText, ThreadsSharingAnExceptionGetOneTextMadeOnce) {
  register_describer();
  slow_descriptions = 0;
  const rts::LangException e(RTS_TAGGED(slow_closure, 1));
  constexpr int kThreads = 6;
  std::barrier start(kThreads);
  // These are pointers, so the comparison at 442 checks that every thread got the same stored
  // buffer, not just equal text.
  const char* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[t] = e.what();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(slow_descriptions, 1);
  for (const char* s : seen) {
    EXPECT_EQ(s, seen[0]);
    EXPECT_STREQ(s, "a slowly described exception, long enough not to fit a short string");
  }
  // A copy (as a rethrow makes) carries the text and does not describe again.
  rts::LangException copy = e;
  EXPECT_STREQ(copy.what(), seen[0]);
  EXPECT_EQ(slow_descriptions, 1);
}

TEST(ExceptionText, ADescriberThatFailsGivesAFixedText) {
  register_describer();
  struct Case {
    Ref value;
    const char* text;
  } cases[] = {
      {RTS_TAGGED(throws_closure, 1), "exception (whose text could not be made)"},
      {RTS_TAGGED(raises_closure, 1), "exception (whose text raised another exception)"},
  };
  for (const Case& c : cases) {
    try {
      rts::raise(c.value);
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_STREQ(e.what(), c.text);  // and again, from the stored text
    }
  }
}

TEST(ExceptionText, ControlBytesAreEscapedSoTheWholeTextShows) {
  register_describer();
  const rts::LangException e(RTS_TAGGED(controls_closure, 1));
  EXPECT_STREQ(e.what(), "a\\x00b: open: failed\n\tat x\\x1b\\x7f\xc3\xa9");
}

}  // namespace
