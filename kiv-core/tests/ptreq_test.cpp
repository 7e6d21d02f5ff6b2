// Pointer identity: whole words, tag bits included, arguments neither evaluated nor followed.
#include "Kiv/Prim/PtrEq.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "Kiv/Types.hpp"

namespace {

using namespace Kiv::Prim::PtrEq;
using rts::Ref;

// One comparison in two forms: the direct C++ function, and its static closure for rts::apply.
struct Member {
  const char* name;
  int64_t (*direct)(Ref, Ref);
  Ref closure;
};
// KIV_MEMBER turns each name of KIV_PTR_EQ_MEMBERS into a row of its text, its function and
// name##_closure; the #undef right after keeps the macro local.
#define KIV_MEMBER(name) {#name, name, name##_closure},
const Member kMembers[] = {KIV_PTR_EQ_MEMBERS(KIV_MEMBER)};
#undef KIV_MEMBER

// A thunk body; a comparison that ran it would change the thunk's type, which the last check of
// the test looks for.
Ref answer() { return Kiv::Types::I_h(42); }

// Copies s without its terminator, so two calls give two distinct arrays with equal contents.
Ref byte_array_of(const char* s) {
  Ref a = rts::new_byte_array(std::strlen(s));
  std::memcpy(rts::byte_array_contents(a), s, std::strlen(s));
  return a;
}

TEST(PtrEq, EveryMemberComparesTheWordsAsPassed) {
  Ref v = Kiv::Types::I_h(5), w = Kiv::Types::I_h(5);
  // The same object with its tag bits cleared, so only the words differ.
  Ref untagged{v.bits & ~rts::kTagMask};
  Ref a = byte_array_of("same"), b = byte_array_of("same");
  Ref t = rts::thunk<answer>();
  struct Pair {
    const char* what;
    Ref x, y;
    uint64_t same;
  };
  const Pair pairs[] = {
      {"one reference twice", v, v, 1},
      {"equal values built apart", v, w, 0},
      {"tagged and untagged reference to one object", v, untagged, 0},
      {"one byte array twice", a, a, 1},
      {"byte arrays of equal contents", a, b, 0},
      {"one unevaluated thunk twice", t, t, 1},
  };
  // Every pair goes through every member, both directly and through its closure; only identical
  // words give 1.
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.what);
      EXPECT_EQ(m.direct(p.x, p.y), int64_t(p.same));
      // The result fills its whole word: exactly 1 or 0.
      EXPECT_EQ(rts::apply<uint64_t>(m.closure, p.x, p.y), p.same);
    }
  }
  EXPECT_TRUE(rts::is_thunk_type(t.obj()->info_relaxed()->type()));  // never evaluated
}

TEST(PtrEq, AThunkAndItsValueAreDifferentObjects) {
  Ref t = rts::thunk<answer>();
  EXPECT_EQ(reallyUnsafePtrEquality(t, t), 1);
  // eval returns the value's object, which is not the thunk's word; a second eval of t returns
  // that same v, so the last comparison gives 1.
  Ref v = rts::eval(t);
  EXPECT_EQ(reallyUnsafePtrEquality(t, v), 0);
  EXPECT_EQ(unsafePtrEquality_h(v, rts::eval(t)), 1);
}

}  // namespace
