// Helpers of the kiv-indexed tests: raising and reading errors, bounds, lists of pairs, running
// state threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Data/Array/Base.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace fixtures {

using rts::Ref;
using rts::World;
namespace A = Data::Array::Base;
namespace Ex = Kiv::Internal::Exception;
namespace Stack = Kiv::Internal::Stack;
namespace Ix = Kiv::Internal::Ix;

/// What a raise carried: the message of the error call and the entries of its call stack,
/// innermost first, each "name file:line:col-line:col package:module".  `raised` is false when
/// the code returned.
struct Raised {
  bool raised = false;
  std::string message;
  std::vector<std::string> stack;
};

inline std::vector<std::string> entries(Ref stack) {
  std::vector<std::string> out;
  for (stack = rts::eval(stack); stack.tag() == Stack::PushCallStack_con;
       stack = rts::eval(rts::field(stack.obj(), 2))) {
    const rts::Obj* e = stack.obj();
    const rts::Obj* l = rts::eval(rts::field(e, 1)).obj();
    auto num = [&](unsigned i) { return std::to_string(kiv::to_int(rts::field(l, i))); };
    out.push_back(kiv::to_string(rts::field(e, 0)) + " " + kiv::to_string(rts::field(l, 2)) + ":" +
                  num(3) + ":" + num(4) + "-" + num(5) + ":" + num(6) + " " +
                  kiv::to_string(rts::field(l, 0)) + ":" + kiv::to_string(rts::field(l, 1)));
  }
  return out;
}

/// Runs f and reads the error call it raised.
inline Raised raised_by(const std::function<void()>& f) {
  Raised r;
  try {
    f();
  } catch (const rts::LangException& ex) {
    Ref se = rts::eval(Ex::some_exception(ex.value()));
    Ref call = rts::eval(rts::field(se.obj(), 1));
    r.raised = true;
    r.message = kiv::to_string(rts::field(call.obj(), 0));
    Ref ctx = rts::eval(rts::field(se.obj(), 2));
    if (ctx.tag() == Ex::CallStackContext_con) r.stack = entries(rts::field(ctx.obj(), 0));
  }
  return r;
}

/// Evaluating x raises; what it carried.
inline Raised raised_by_eval(Ref x) {
  rts::Root keep(x);
  return raised_by([&] { rts::demand(keep.get()); });
}

// The fixed call-stack entries of the library.
inline const std::string kNegativeRangeEntry =
    "error libraries/kiv-indexed/Data/Array/Base:98:40-98:45 kiv-indexed:Data.Array.Base";
inline const std::string kIndexEntry =
    "error libraries/kiv-indexed/Data/Array/Base:106:31-106:36 kiv-indexed:Data.Array.Base";
inline const std::string kUndefinedEntry =
    "error libraries/kiv-indexed/Data/Array/Base:914:16-914:21 kiv-indexed:Data.Array.Base";

inline Ref int_(int64_t v) { return kiv::make_int(v); }
inline Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
inline Ref int_bounds(int64_t l, int64_t u) { return pair(int_(l), int_(u)); }

/// A list of (offset, element) pairs.
inline Ref assocs(std::initializer_list<std::pair<int64_t, Ref>> ies) {
  rts::RefVector keep;
  for (auto& [k, e] : ies) keep.push_back(pair(int_(k), e));
  Ref list = Kiv::Types::Nil;
  for (size_t i = keep.size(); i-- > 0;) list = Kiv::Types::op_colon(keep[i], list);
  return list;
}

/// The same class record without its direct entries (Note [Direct entries]): its boxed fields in a
/// record made by the class constructor, which the generic operations take the general way.
inline Ref general_iarray(Ref r) {
  const rts::Obj* o = rts::eval(r).obj();
  auto f = [&](unsigned i) { return rts::field(o, i); };
  return A::C_IArray(f(0), f(1), f(2), f(3), f(4), f(5), f(6));
}
inline Ref general_marray(Ref r) {
  const rts::Obj* o = rts::eval(r).obj();
  auto f = [&](unsigned i) { return rts::field(o, i); };
  return A::C_MArray(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
}
/// An Ix record without raw entries, likewise.
inline Ref general_ix(Ref r) {
  const rts::Obj* o = rts::eval(r).obj();
  auto f = [&](unsigned i) { return rts::field(o, i); };
  return Ix::C_Ix(f(0), f(1), f(2), f(3), f(4), f(5));
}

/// Runs a strict ST or IO action.
inline Ref run(Ref action) { return Kiv::Internal::Base::run_action(action); }

}  // namespace fixtures
