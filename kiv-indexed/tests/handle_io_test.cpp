// hGetArray and hPutArray over a pipe: the count checks and their input/output error, a count of
// 0 that leaves the handle alone, end of file, and partial reads that change only what came.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Data/Array/IO/HandleIO.hpp"
#include "Data/Array/IO/Internals.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Types.hpp"
#include "array_fixtures.hpp"
#include "generic_fixture.hpp"

namespace {

using namespace generic_test;
namespace ArrayIO = Data::Array::IO;
namespace IOH = Kiv::Internal::IO::Handle;
// Every array here is an IOUArray of Word8 in IO, made and read through this record, so each
// element is one byte of the handle's data.
const Ref& Bytes = Data::Array::IO::Internals::MArray_IOUArray_Word8_IO;

// An IOUArray of the given bytes.
Ref byte_array(const std::string& s) {
  rts::RefVector es;
  for (unsigned char c : s) es.push_back(Kiv::Internal::Types::W8_h(c));
  // Indices run from 0 to size-1, so element i holds byte i of s.
  return run(A::newListArray(Bytes, IxInt, bounds(0, int64_t(s.size()) - 1), kiv::make_list(es)));
}
std::string contents(Ref arr) {
  // Reads the first count bytes straight from the array's storage rather than through readArray,
  // so the tests see exactly the bytes a transfer left behind.
  A::UFields f = A::ufields(arr);
  return std::string(reinterpret_cast<const char*>(rts::byte_array_contents(f.bytes)),
                     size_t(f.count));
}

struct Pipe {
  Ref reader, writer;
  int write_fd;
};
Pipe make_pipe() {
  int fds[2];
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(pipe(fds), 0);
  return {IOH::make_handle(fds[0], "<pipe>", true, false),
          IOH::make_handle(fds[1], "<pipe>", false, true), fds[1]};
}

Ref get(Ref h, Ref arr, int64_t n) {
  // Runs hGetArray h arr n at once; the tests read the result as the number of bytes that came.
  return run(rts::apply(ArrayIO::hGetArray_closure, h, arr, int_(n)));
}
void put(Ref h, Ref arr, int64_t n) {
  run(rts::apply(ArrayIO::hPutArray_closure, h, arr, int_(n)));
}

// What an action raised: the input/output error's kind, location and description, and the call
// stack it carries.
struct IOErr {
  bool with_handle = false;
  bool invalid_argument = false;
  std::string location, description;
  std::vector<std::string> stack;
};
// If body raises nothing, r keeps both flags false, so a check on with_handle && invalid_argument
// fails. Otherwise some_exception's field 1 is the error record and field 2 its context.
IOErr io_error(const std::function<void()>& body) {
  IOErr r;
  try {
    body();
  } catch (const rts::LangException& ex) {
    Ref se = rts::eval(Kiv::Internal::Exception::some_exception(ex.value()));
    Ref e = rts::eval(rts::field(se.obj(), 1));
    // The error's field 0 is a Maybe; Just means it names the handle.
    r.with_handle = rts::eval(rts::field(e.obj(), 0)).tag() == Kiv::Internal::Base::Just_con;
    r.invalid_argument = rts::eval(rts::field(e.obj(), 1)).bits ==
                         Kiv::Internal::IO::Exception::InvalidArgument.bits;
    r.location = kiv::to_string(rts::field(e.obj(), 2));
    r.description = kiv::to_string(rts::field(e.obj(), 3));
    Ref ctx = rts::eval(rts::field(se.obj(), 2));
    // Any other context leaves stack empty, which the call-stack check then reports.
    if (ctx.tag() == Kiv::Internal::Exception::CallStackContext_con)
      r.stack = fixtures::entries(rts::field(ctx.obj(), 0));
  }
  return r;
}

TEST(HandleArrays, ACountOutsideTheArrayRaisesBeforeAnythingMoves) {
  Pipe p = make_pipe();
  Ref arr = byte_array("abc");
  // The one call-stack entry every bad-count error carries, for reads and writes alike.
  const std::string entry =
      "ioException libraries/kiv-indexed/Data/Array/IO:101:9-101:20 kiv-indexed:Data.Array.IO";
  struct Case {
    bool reading;
    int64_t count;
    std::string location, description;
  } cases[] = {
      {true, 4, "hGetArray", "illegal buffer size 4"},
      {true, -1, "hGetArray", "illegal buffer size (-1)"},
      {false, 4, "hPutArray", "illegal buffer size 4"},
      {false, -300, "hPutArray", "illegal buffer size (-300)"},
  };
  // 4 is one past the three bytes; a negative count gets parentheses in the description, as -1
  // does.
  for (auto& c : cases) {
    IOErr e = io_error([&] {
      if (c.reading)
        get(p.reader, arr, c.count);
      else
        put(p.writer, arr, c.count);
    });
    EXPECT_TRUE(e.with_handle && e.invalid_argument) << c.description;
    EXPECT_EQ(e.location, c.location);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.stack, std::vector<std::string>{entry}) << c.description;
  }
  // None of the refused reads wrote into the array.
  EXPECT_EQ(contents(arr), "abc");
  (void)(IOH::hClose(p.writer, rts::World{}));
  // With the writer closed, reading 3 yields 0 (end of file), so none of the refused writes
  // reached the pipe.
  EXPECT_EQ(kiv::to_int(get(p.reader, arr, 3)), 0) << "nothing was written to the pipe";
}

TEST(HandleArrays, ACountOfZeroLeavesEvenAClosedHandleAlone) {
  Pipe p = make_pipe();
  (void)(IOH::hClose(p.reader, rts::World{}));
  (void)(IOH::hClose(p.writer, rts::World{}));
  Ref arr = byte_array("xy");
  // A count of 0 returns 0 and does not raise, although both ends are closed; the put that follows
  // must not raise either.
  EXPECT_EQ(kiv::to_int(get(p.reader, arr, 0)), 0);
  put(p.writer, arr, 0);
  EXPECT_EQ(contents(arr), "xy");
}

TEST(HandleArrays, ReadsChangeOnlyTheBytesThatCame) {
  Pipe p = make_pipe();
  Ref out = byte_array("hello");
  put(p.writer, out, 3);  // "hel"
  (void)(IOH::hClose(p.writer, rts::World{}));
  Ref in = byte_array("......");
  // The writer is closed after three bytes, so asking for 6 yields 3, and bytes 3 to 5 keep their
  // dots.
  EXPECT_EQ(kiv::to_int(get(p.reader, in, 6)), 3);  // fewer left than asked
  EXPECT_EQ(contents(in), "hel...");
  EXPECT_EQ(kiv::to_int(get(p.reader, in, 6)), 0);  // end of file
  EXPECT_EQ(contents(in), "hel...");
}

}  // namespace
