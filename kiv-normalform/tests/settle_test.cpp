// Deep evaluation: the operations' order, the generic default and the instances' visiting rules.
#include "Control/Settle.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Arr.hpp"
#include "Kiv/Internal/Complex.hpp"
#include "Kiv/Internal/Functor.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Proxy.hpp"
#include "Kiv/Internal/Ratio.hpp"
#include "Kiv/Internal/Semigroup.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/System/Exit.hpp"
#include "Kiv/Internal/Typeable.hpp"
#include "Kiv/Internal/Version.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Settle = Control::Settle;
namespace KB = Kiv::Internal::Base;
namespace Generics = Kiv::Internal::Generics;
namespace Stack = Kiv::Internal::Stack;
namespace Functor = Kiv::Internal::Functor;
namespace Typeable = Kiv::Internal::Typeable;

// Every probe writes its number to the log when it is evaluated; a failing probe writes "n!" and
// raises, so the log shows what was visited, in which order, and which failure surfaced.
std::string visits;

// Appends "id " to the log and yields the Int id. Since it runs only through suspend, the log
// entry appears when the value is evaluated, not when it is built.
Ref probe_value(int64_t id) {
  visits += std::to_string(id) + " ";
  return kiv::make_int(id);
}
// Logs "id! " before raising, so the log records which failure stopped a traversal; kiv::raise
// does not return.
Ref failing_value(int64_t id) {
  visits += std::to_string(id) + "! ";
  kiv::raise(kiv::StdException::divide_by_zero);
}
// P and F build suspended values, so making a test value logs nothing. Only the instance under
// test adds to the log.
Ref P(int64_t id) { return kiv::suspend<probe_value>(id); }
Ref F(int64_t id) { return kiv::suspend<failing_value>(id); }

// The log of running body, with " raised" added when it ended in a language exception.
template <class Body>
std::string trace(Body body) {
  // The log is shared global state, so it is cleared before each run. Otherwise entries from an
  // earlier case would be mixed in.
  visits.clear();
  // raised_text catches a language exception and returns its text. Here only its presence counts.
  // The log is kept either way, so a failing run still shows what was visited before the failure.
  bool raised = kiv::raised_text(body).has_value();
  return visits + (raised ? "raised" : "ok");
}

// A string of probed characters: each character evaluation is logged.
Ref probe_char(int64_t id) {
  // Each character logs its id and yields 'a'. Settling a probed string therefore logs the ids in
  // list order.
  visits += std::to_string(id) + " ";
  return kiv::make_char(U'a');
}
// Builds a list of suspended characters, so only a traversal that goes into each element logs its
// id.
Ref probed_string(std::initializer_list<int64_t> ids) {
  kiv::ListBuilder b;
  for (int64_t id : ids) b.push(kiv::suspend<probe_char>(id));
  return b.finish();
}

// A representation of Int whose evaluation is logged, inside a SomeTypeRep.
Ref probe_rep(int64_t id) {
  // A type representation with a zero fingerprint, the Int constructor and an empty list of kind
  // arguments. Evaluating it logs its id.
  visits += std::to_string(id) + " ";
  return Typeable::TrTyCon(Typeable::Fingerprint(0, 0), Kiv::Types::S_tcInt, kiv::make_list({}));
}
// The representation inside SomeTypeRep stays suspended until something settles the wrapper's
// content.
Ref some_rep(int64_t id) { return Typeable::SomeTypeRep(kiv::suspend<probe_rep>(id)); }
Ref failing_rep(int64_t id) { return Typeable::SomeTypeRep(F(id)); }

// A boxed array of the given bounds and elements, stored as they are.
Ref array_of(Ref lower, Ref upper, std::initializer_list<Ref> elements) {
  // The array starts with every slot set to Unit. Each slot is then overwritten with the given
  // element as is, so probes stay unevaluated until the instance visits them.
  Ref a = rts::new_array(int64_t(elements.size()), Kiv::Tuple::Unit);
  int64_t i = 0;
  for (Ref e : elements) rts::write_array(a, i++, e);
  return Kiv::Internal::Arr::Array(lower, upper, int64_t(elements.size()),
                                   rts::unsafe_freeze_array(a));
}

// The NFData record of Int. Applied to P(n) it evaluates the probe and logs n; applied to F(n) it
// raises.
const Ref I = Settle::NFData_Int;

// An element operation that does not look at its argument at all.
Ref ignore_element_(Ref) { return Kiv::Tuple::Unit; }
// Used as an element operation or record, it leaves whatever it gets untouched, so probes behind
// it never appear in the log.
const Ref ignore_element = RTS_FUN(ignore_element_);

// Values and records are made by functions, called at test time, so each case gets fresh suspended
// probes. A value already evaluated would log nothing.
struct Case {
  const char* what;
  Ref (*make_value)();  // the value
  Ref (*record)();      // the NFData record (the operation)
  const char* expected;
};

// Each expected string is the log followed by "ok" or "raised". For example, "1 2! raised" in the
// 9-tuple means component 1 was evaluated and failing component 2 raised, so probes 3 to 9 and the
// second failure F(7) were never reached.
const Case kCases[] = {
    {"head form leaves components alone", [] { return kiv::make_tuple(F(1), F(2)); },
     [] { return Settle::NFData_Fun; }, "ok"},
    {"Nothing", [] { return KB::Nothing; },
     [] { return rts::apply(Settle::NFData_Maybe_closure, I); }, "ok"},
    {"Just visits its value", [] { return KB::Just(F(1)); },
     [] { return rts::apply(Settle::NFData_Maybe_closure, I); }, "1! raised"},
    {"Left gets the first record only", [] { return KB::Left(P(1)); },
     [] { return rts::apply(Settle::NFData_Either_closure, I, Settle::NFData_Fun); }, "1 ok"},
    {"Right gets the second record", [] { return KB::Right(kiv::make_tuple(F(1), P(2))); },
     [] { return rts::apply(Settle::NFData_Either_closure, I, Settle::NFData_Fun); }, "ok"},
    {"9-tuple: the first failure visited wins",
     [] { return kiv::make_tuple(P(1), F(2), P(3), P(4), P(5), P(6), F(7), P(8), P(9)); },
     [] { return rts::apply(Settle::NFData_Tuple9, I, I, I, I, I, I, I, I, I); }, "1 2! raised"},
    {"tuple components left to right", [] { return kiv::make_tuple(P(3), P(1), P(2)); },
     [] { return rts::apply(Settle::NFData_Tuple3, I, I, I); }, "3 1 2 ok"},
    {"Solo", [] { return Kiv::Tuple::MkSolo(P(1)); },
     [] { return rts::apply(Settle::NFData_Solo, I); }, "1 ok"},
    {"empty list", [] { return kiv::make_list({}); },
     [] { return rts::apply(Settle::NFData_List_closure, I); }, "ok"},
    {"list: the elements before a failure stay evaluated, the rest untouched",
     [] {
       // The list stops at its first failure: 1 and 2 are logged, 3 raises, and 4 is never
       // evaluated.
       return kiv::make_list({P(1), P(2), F(3), P(4)});
     },
     [] { return rts::apply(Settle::NFData_List_closure, I); }, "1 2 3! raised"},
    {"list of lists: inner lists completely, in order",
     [] {
       // The expected "1 2 3 ok" shows the first inner list is finished before the second is
       // started.
       return kiv::make_list({kiv::make_list({P(1), P(2)}), kiv::make_list({P(3)})});
     },
     [] {
       // The record for lists of lists is the list record applied to the list-of-Int record.
       return rts::apply(Settle::NFData_List_closure, rts::apply(Settle::NFData_List_closure, I));
     },
     "1 2 3 ok"},
    {"NonEmpty: the first element, then the rest",
     [] {
       // The head P(1) comes first, then the tail as a list, which stops at F(3).
       return KB::op_colon_bar(P(1), kiv::make_list({P(2), F(3)}));
     },
     [] { return rts::apply(Settle::NFData_NonEmpty_closure, I); }, "1 2 3! raised"},
    {"SrcLoc: the numbers before the names; the start line's failure wins",
     [] {
       // The three strings have ids 8, 9 and 10 and the start line is F(1). The expected "1!
       // raised" shows the numbers are visited before any name, and the start line's failure ends
       // the traversal before the other numbers.
       return Stack::SrcLoc(probed_string({8}), probed_string({9}), probed_string({10}), F(1), P(2),
                            P(3), P(4));
     },
     [] { return Settle::NFData_SrcLoc_closure; }, "1! raised"},
    {"CallStack: name, then location, frame by frame, through a frozen stack",
     [] {
       // The four line and column fields are four separate P(2) probes, so the log shows "2 2 2
       // 2". The same loc object is used by both frames.
       Ref loc = Stack::SrcLoc(probed_string({3}), probed_string({4}), probed_string({5}), P(2),
                               P(2), P(2), P(2));
       // The inner stack is one frame, named 6, pushed onto the empty stack.
       Ref inner = Stack::PushCallStack(probed_string({6}), loc, Stack::emptyCallStack);
       // Expected "1 2 2 2 2 3 4 5 6 ok": outer name 1, then loc's four numbers and its names 3 4
       // 5, then the frozen inner stack's name 6. Loc adds nothing the second time because it is
       // already evaluated.
       return Stack::PushCallStack(probed_string({1}), loc, Stack::FreezeCallStack(inner));
     },
     [] { return Settle::NFData_CallStack_closure; }, "1 2 2 2 2 3 4 5 6 ok"},
    {"an empty array: its bounds, nothing else",
     [] { return array_of(kiv::make_tuple(P(1), P(2)), kiv::make_tuple(P(3), P(4)), {}); },
     [] {
       // Bounds are pairs settled by the Tuple2 record, and the elements use I. With no elements,
       // only 1 2 3 4 are logged.
       return rts::apply(Settle::NFData_Array_closure, rts::apply(Settle::NFData_Tuple2, I, I), I);
     },
     "1 2 3 4 ok"},
    {"an array: the upper bound's failure comes before element 0's",
     [] { return array_of(kiv::make_tuple(P(1), P(2)), kiv::make_tuple(F(3), P(4)), {F(5)}); },
     [] {
       // The lower bound logs 1 2, then the upper bound's F(3) raises, so the element F(5) is
       // never evaluated.
       return rts::apply(Settle::NFData_Array_closure, rts::apply(Settle::NFData_Tuple2, I, I), I);
     },
     "1 2 3! raised"},
    {"an array: the elements by position",
     [] {
       // Plain Int bounds log nothing. Elements are visited by position, 3 4 then F(5), and 6 is
       // left alone.
       return array_of(kiv::make_int(0), kiv::make_int(3), {P(3), P(4), F(5), P(6)});
     },
     [] { return rts::apply(Settle::NFData_Array_closure, I, I); }, "3 4 5! raised"},
    {"an array's lifted forms: the first operation on the bounds, the second on the elements",
     [] {
       // The only element is a pair containing a failing probe, F(6).
       return array_of(kiv::make_tuple(P(1), P(2)), kiv::make_tuple(P(3), P(4)),
                       {kiv::make_tuple(P(5), F(6))});
     },
     [] {
       // The Tuple2 record settles the bounds, logging 1 2 3 4. NFData_Fun brings each element
       // only to head form, so F(6) inside the pair is never touched and the run ends "ok".
       return rts::apply(Settle::liftRnf2(Settle::NFData2_Array),
                         rts::apply(Settle::NFData_Tuple2, I, I), Settle::NFData_Fun);
     },
     "1 2 3 4 ok"},
    {"ExitSuccess", [] { return Kiv::Internal::System::Exit::ExitSuccess; },
     [] { return Settle::NFData_ExitCode_closure; }, "ok"},
    {"ExitFailure: its code", [] { return Kiv::Internal::System::Exit::ExitFailure(F(1)); },
     [] { return Settle::NFData_ExitCode_closure; }, "1! raised"},
    {"Version: the branch's numbers, then each tag completely",
     [] {
       // The branch logs 1 2. Then the tags in order: the first string's characters 3 4, then the
       // second tag, F(5), which raises.
       return Kiv::Internal::Version::Version(kiv::make_list({P(1), P(2)}),
                                              kiv::make_list({probed_string({3, 4}), F(5)}));
     },
     [] { return Settle::NFData_Version_closure; }, "1 2 3 4 5! raised"},
    {"a wrapper evaluates nothing before the record", [] { return F(1); },
     [] { return rts::apply(Settle::NFData_Identity_closure, ignore_element); }, "ok"},
    {"a wrapper hands its value to the record", [] { return kiv::make_tuple(P(1), P(2)); },
     [] {
       // The wrapper passes its content on to the Tuple2 record, which settles both components,
       // giving "1 2".
       return rts::apply(Settle::NFData_Monoid_Sum_closure,
                         rts::apply(Settle::NFData_Tuple2, I, I));
     },
     "1 2 ok"},
    {"monoid First: an optional value", [] { return KB::Just(F(1)); },
     [] { return rts::apply(Settle::NFData_Monoid_First_closure, I); }, "1! raised"},
    {"functor sum: InR gets the second record only", [] { return Functor::InR(P(2)); },
     [] { return rts::apply(Settle::NFData_Functor_Sum_closure, Settle::NFData_Fun, I); }, "2 ok"},
    {"functor product: first, then second", [] { return Functor::Pair(P(2), P(1)); },
     [] { return rts::apply(Settle::NFData_Functor_Product, I, I); }, "2 1 ok"},
    {"Arg: key, then value", [] { return Kiv::Internal::Semigroup::Arg(P(2), F(1)); },
     [] { return rts::apply(Settle::NFData_Arg, I, I); }, "2 1! raised"},
    {"Complex: real part completely before the imaginary part",
     [] {
       // The real part, a pair, is settled completely (1 2) before the imaginary pair's F(3)
       // raises; probe 4 is not reached.
       return Kiv::Internal::Complex::op_colon_plus(kiv::make_tuple(P(1), P(2)),
                                                    kiv::make_tuple(F(3), P(4)));
     },
     [] {
       // NFData Complex takes one record, the component record, here Tuple2 of Int.
       return rts::apply(Settle::NFData_Complex_closure, rts::apply(Settle::NFData_Tuple2, I, I));
     },
     "1 2 3! raised"},
    {"Ratio: numerator, then denominator",
     [] {
       // Both numerator and denominator are pairs, so the order shows as 1 2 then 3 4.
       return Kiv::Internal::Ratio::op_colon_percent(kiv::make_tuple(P(1), P(2)),
                                                     kiv::make_tuple(P(3), P(4)));
     },
     [] {
       // The ratio record is applied to the component record, here Tuple2 of Int.
       return rts::apply(Settle::NFData_Ratio_closure, rts::apply(Settle::NFData_Tuple2, I, I));
     },
     "1 2 3 4 ok"},
    {"Ratio: a failing ratio fails", [] { return F(1); },
     [] { return rts::apply(Settle::NFData_Ratio_closure, I); }, "1! raised"},
    {"Ratio: an operation that ignores its argument leaves the ratio alone", [] { return F(1); },
     [] { return rts::apply(Settle::liftRnf(Settle::NFData1_Ratio), ignore_element); }, "ok"},
    {"a C type: head form only", [] { return kiv::make_tuple(F(1), F(2)); },
     [] { return Settle::NFData_CInt; }, "ok"},
    {"Proxy: head form", [] { return F(1); }, [] { return Settle::NFData_Proxy; }, "1! raised"},
    {"Void: the evaluation's failure", [] { return F(1); }, [] { return Settle::NFData_Void; },
     "1! raised"},
    {"TypeRep: the constructor's kind arguments in order",
     [] {
       // A fingerprint of zeros is enough here; only the traversal order is checked.
       Ref fp = Typeable::Fingerprint(0, 0);
       // The kind arguments are visited in list order: rep 1 is logged, rep 2 fails, and rep 3 is
       // never reached.
       return Typeable::TrTyCon(fp, Kiv::Types::S_tcList,
                                kiv::make_list({some_rep(1), failing_rep(2), some_rep(3)}));
     },
     [] { return Settle::NFData_TypeRep; }, "1 2! raised"},
    {"TypeRep: an application, the function before the argument",
     [] {
       // TrApp's function representation (1) is settled before its argument (F(2)).
       return Typeable::TrApp(Typeable::Fingerprint(0, 0), kiv::suspend<probe_rep>(int64_t{1}),
                              F(2));
     },
     [] { return Settle::NFData_TypeRep; }, "1 2! raised"},
    {"TyCon: module, then name, then kind",
     [] {
       namespace KT = Kiv::Types;
       // The kind is the one stored in Int's own TyCon, read through the slot table. This gives
       // the test a real kind value that logs nothing.
       Ref kind = rts::field(rts::eval(KT::S_tcInt).obj(), KT::TyCon_slot[5]);
       // Module probes 1 and 2 are the package and module names, and 3 is the constructor name, so
       // the expected log "1 2 3" follows module, then name, then kind.
       return KT::TyCon(0, 0, KT::Module(P(1), P(2)), P(3), 0, kind);
     },
     [] { return Settle::NFData_TyCon; }, "1 2 3 ok"},
};

// Each case builds its value and record anew and traces a single application of the record to the
// value.
TEST(Instances, VisitExactlyTheComponentsTheirRuleNames) {
  for (const Case& c : kCases) {
    Ref v = c.make_value();
    Ref d = c.record();
    // The record is the settling operation itself, so applying it to the value runs the traversal.
    EXPECT_EQ(trace([&] { rts::apply(d, v); }), c.expected) << c.what;
  }
}

// liftRnf takes the element operation first and the value second. The context record given when
// the record is made is used for the other type argument.
TEST(Instances, LiftedFormsUseTheElementOperation) {
  // liftRnf of Either a: the context record on Left, the element operation on Right.
  Ref d1 = Settle::NFData1_Either(I);
  // On Right the element operation NFData_Fun brings the pair only to head form, so neither F(1)
  // nor F(2) is evaluated.
  EXPECT_EQ(trace([&] {
              rts::apply(Settle::liftRnf(d1), Settle::NFData_Fun,
                         KB::Right(kiv::make_tuple(F(1), F(2))));
            }),
            "ok");
  EXPECT_EQ(trace([&] { rts::apply(Settle::liftRnf(d1), Settle::NFData_Fun, KB::Left(F(1))); }),
            "1! raised");
  // The superclass field gives the same traversal from a record.
  EXPECT_EQ(trace([&] { rts::apply(rts::apply(Settle::S_p1NFData1(d1), I), KB::Right(P(4))); }),
            "4 ok");
  // NFData2 of a triple: the first record, then the two operations.
  Ref d2 = rts::apply(Settle::NFData2_Tuple3, I);
  EXPECT_EQ(trace([&] {
              rts::apply(Settle::rnf2(d2, ignore_element, I), kiv::make_tuple(P(1), F(2), P(3)));
            }),
            "1 3 ok");
  EXPECT_EQ(trace([&] {
              // rnf1 pairs the list's lifted form with I, so both elements are logged in order.
              rts::apply(Settle::rnf1(Settle::NFData1_List, I), kiv::make_list({P(1), P(2)}));
            }),
            "1 2 ok");
  // References: the element operation is never used.
  EXPECT_EQ(trace([&] { rts::apply(Settle::liftRnf(Settle::NFData1_IORef), I, KB::Just(F(1))); }),
            "ok");
  // The STRef instance ignores both operations and evaluates only the reference value itself,
  // which here is P(1).
  EXPECT_EQ(trace([&] { rts::apply(Settle::liftRnf2(Settle::NFData2_STRef), I, I, P(1)); }),
            "1 ok");
}

// The lifted forms of the composite functors: both fields of each record, on one value each.
TEST(Instances, CompositeFunctorsLiftThroughTheirParts) {
  // Each entry is checked two ways, through liftRnf and through the superclass field, and both
  // must log the same.
  struct Lifted {
    const char* what;
    Ref (*record)();  // the NFData1 record
    Ref (*make_value)();
    const char* by_lift;  // liftRnf with the element operation I
    const char* by_p1;    // field 1 applied to I, then to the value
  };
  const Lifted cases[] = {
      {"Compose [] Maybe: the list, each optional value inside",
       [] { return Settle::NFData1_Compose(Settle::NFData1_List, Settle::NFData1_Maybe); },
       [] {
         // Nothing logs nothing. Traversal stops at Just F(2), so P(3) in the last element is
         // never evaluated.
         return kiv::make_list({KB::Just(P(1)), KB::Nothing, KB::Just(F(2)), KB::Just(P(3))});
       },
       "1 2! raised", "1 2! raised"},
      {"functor sum of [] and Maybe: InL",
       [] { return Settle::NFData1_Functor_Sum(Settle::NFData1_List, Settle::NFData1_Maybe); },
       [] {
         return Functor::InL(kiv::make_list({P(1), P(2)}));
       },
       "1 2 ok", "1 2 ok"},
      {"functor sum of [] and Maybe: InR",
       [] { return Settle::NFData1_Functor_Sum(Settle::NFData1_List, Settle::NFData1_Maybe); },
       [] { return Functor::InR(KB::Just(F(3))); }, "3! raised", "3! raised"},
      {"functor product of Maybe and []: first, then second",
       [] { return Settle::NFData1_Functor_Product(Settle::NFData1_Maybe, Settle::NFData1_List); },
       [] {
         // The Maybe part's 2 is logged first, then the list's 1, then the list's F(3) raises.
         return Functor::Pair(KB::Just(P(2)), kiv::make_list({P(1), F(3)}));
       },
       "2 1 3! raised", "2 1 3! raised"},
      {"Array i: the index record on the bounds, the element operation on the elements",
       [] { return Settle::NFData1_Array(I); },
       [] {
         // Int bounds log nothing. The elements go through the element operation I, stopping at
         // F(2).
         return array_of(kiv::make_int(0), kiv::make_int(1), {P(1), F(2)});
       },
       "1 2! raised", "1 2! raised"},
      {"Const a: the record of a, whatever the element operation",
       [] { return Settle::NFData1_Const(I); }, [] { return P(1); }, "1 ok", "1 ok"},
      {"a wrapper: the element operation on the value", [] { return Settle::NFData1_Dual; },
       [] { return P(1); }, "1 ok", "1 ok"},
      {"Proxy: head form, the element operation unused", [] { return Settle::NFData1_Proxy; },
       [] { return P(1); }, "1 ok", "1 ok"},
  };
  // make_value is called separately for each trace, so the second check does not see probes the
  // first one already evaluated.
  for (const Lifted& c : cases) {
    Ref d1 = c.record();
    EXPECT_EQ(trace([&] { rts::apply(Settle::liftRnf(d1), I, c.make_value()); }), c.by_lift)
        << c.what;
    EXPECT_EQ(trace([&] { rts::apply(rts::apply(Settle::S_p1NFData1(d1), I), c.make_value()); }),
              c.by_p1)
        << c.what;
  }
  // Const a whose record looks at nothing, with an element operation that would evaluate: the
  // record of a decides alone.
  EXPECT_EQ(trace([&] {
              // Const's record is ignore_element, so F(1) stays unevaluated even though the
              // element operation NFData_Fun would evaluate to head form.
              rts::apply(Settle::liftRnf(Settle::NFData1_Const(ignore_element)), Settle::NFData_Fun,
                         F(1));
            }),
            "ok");
  // NFData2 of Const: the first operation on the value, the second ignored; field 1 is Const a's.
  EXPECT_EQ(
      trace([&] { rts::apply(Settle::liftRnf2(Settle::NFData2_Const), I, ignore_element, P(1)); }),
      "1 ok");
  Ref const_a = rts::apply(Settle::S_p1NFData2(Settle::NFData2_Const), I);
  EXPECT_EQ(trace([&] { rts::apply(Settle::liftRnf(const_a), ignore_element, F(2)); }),
            "2! raised");
  // The equality witnesses: field 1 of NFData2 is the constant NFData1 record.
  EXPECT_EQ(rts::apply(Settle::S_p1NFData2(Settle::NFData2_op_colon_tilde_colon), F(1)).obj(),
            rts::eval(Settle::NFData1_HeadForm).obj());
}

// Settling these descriptions must finish without raising.
TEST(Instances, TypeConstructorRecordsOfTheLibrariesSettleCompletely) {
  // Real records: their kinds nest through other records' kinds, down to TYPE.
  namespace KT = Kiv::Types;
  // Types from this module, the list constructor and one from Typeable, each checked to settle
  // without raising.
  for (Ref tc : {Settle::S_tc_p_C_NFData2, Settle::S_tc_p_RnfArgs1, KT::S_tcList,
                 Typeable::S_tc_p_TrTyCon}) {
    EXPECT_EQ(trace([&] { rts::apply(Settle::NFData_TyCon, tc); }), "ok");
  }
  // This module's own module description also settles to "ok".
  EXPECT_EQ(trace([&] { rts::apply(Settle::NFData_Module, Settle::S_trModule); }), "ok");
  // A dynamic name: its characters.
  Ref m = KT::Module(KT::TrNameD(probed_string({1, 2})), KT::TrNameD(probed_string({3})));
  EXPECT_EQ(trace([&] { rts::apply(Settle::NFData_Module, m); }), "1 2 3 ok");
}

// Returns 0 without looking at its argument, so any evaluation of that argument must come from the
// operator.
Ref ignore_argument(Ref) { return kiv::make_int(0); }

TEST(Operations, KeepTheirOrder) {
  Ref list = Settle::NFData1_List;
  Ref d = Settle::rnf1(list, I);
  // settle: x completely, only then y; a failure in x leaves y alone.
  EXPECT_EQ(trace([&] { Settle::settle(d, kiv::make_list({P(1), P(2)}), P(3)); }), "1 2 3 ok");
  // The first value fails at F(1), so the second value, P(3), is never evaluated.
  EXPECT_EQ(trace([&] { Settle::settle(d, kiv::make_list({F(1)}), P(3)); }), "1! raised");
  // $!! evaluates x completely even for a function that ignores it.
  Ref ignore = RTS_FUN(ignore_argument);
  EXPECT_EQ(trace([&] {
              // The list is settled before the ignoring function is called, so 1 2 appear although
              // the function never looks at them.
              Settle::op_dollar_bang_bang(d, ignore, kiv::make_list({P(1), P(2)}));
            }),
            "1 2 ok");
  // rwhnf leaves a pair's failing components alone.
  EXPECT_EQ(trace([&] { Settle::rwhnf(kiv::make_tuple(F(1), F(2))); }), "ok");
}

// Both tests use the same list, xs.
TEST(Operations, ForceReturnsItsArgumentAndASecondTraversalDoesNothingNew) {
  Ref d = rts::apply(Settle::NFData_List_closure, I);
  Ref xs = kiv::make_list({P(1), P(2)});
  Ref out;
  // force settles xs through the record, logging 1 2.
  EXPECT_EQ(trace([&] { out = Settle::force(d, xs); }), "1 2 ok");
  // The result is the same object as xs in head form, not a copy.
  EXPECT_EQ(out.obj(), rts::eval(xs).obj());
  // The probes are already evaluated, so a second traversal logs nothing.
  EXPECT_EQ(trace([&] { rts::apply(d, out); }), "ok");
}

// g for <$!!>: a pair of a probe and the argument, built lazily.
Ref pair_with_probe(Ref x) { return kiv::make_tuple(P(5), x); }

// The pure value and the result of pair_with_probe are not settled until the action is run.
TEST(Operations, SettlingInsideAnActionHappensWhenItRuns) {
  // An IO action from member 1 of Applicative_IO with the suspended P(1) as its content.
  Ref pure_x = Kiv::Internal::call(KB::Applicative_IO, 1, P(1));
  Ref db = rts::apply(Settle::NFData_Tuple2, I, I);
  Ref act;
  // Building the action evaluates nothing.
  EXPECT_EQ(trace([&] {
              act = Settle::op_lt_dollar_bang_bang_gt(KB::Monad_IO, db, RTS_FUN(pair_with_probe),
                                                      pure_x);
            }),
            "ok");
  Ref result;
  // Running it settles g's pair left to right: P(5) first, then x's probe 1.
  EXPECT_EQ(trace([&] { result = rts::run_io(act); }), "5 1 ok");
  // Component 1 of the pair is x, evaluated to 1.
  EXPECT_EQ(kiv::to_int(kiv::component(result, 1)), 1);
  // A failure inside the result surfaces when the action runs.
  Ref failing = Settle::op_lt_dollar_bang_bang_gt(KB::Monad_IO, db, RTS_FUN(pair_with_probe),
                                                  Kiv::Internal::call(KB::Applicative_IO, 1, F(2)));
  // The failing x inside the result raises only when run, after 5 has been logged.
  EXPECT_EQ(trace([&] { rts::run_io(failing); }), "5 2! raised");
}

// A fixture type of the shape of a list cell, End | Cell a b, with a hand-written Generic record
// whose representation is M1 (M1 U1 :+: M1 (M1 (K1 a) :*: M1 (K1 b))).
Ref from_cell(Ref x) {
  // The constructor must be known before choosing a branch, so the value is evaluated here. A
  // failing value raises at this point.
  x = rts::eval(x);
  // The empty list plays the End constructor, which maps to the left branch with U1.
  if (x.tag() == Kiv::Types::Nil_con) return Generics::M1(Generics::L1(Generics::M1(Generics::U1)));
  // The fields are taken without evaluation, so only the GNFData traversal through K1 evaluates
  // them.
  Ref a = rts::field(x.obj(), 0), b = rts::field(x.obj(), 1);
  return Generics::M1(Generics::R1(Generics::M1(Generics::op_colon_star_colon(
      Generics::M1(Generics::K1(a)), Generics::M1(Generics::K1(b))))));
}
// The list cons plays Cell a b.
Ref cell(Ref a, Ref b) { return Kiv::Types::op_colon(a, b); }

// The generic record and the GNFData record built below must describe the same representation.
TEST(Generic, DefaultVisitsThePresentConstructorsFieldsInOrder) {
  // The generic record is a pair with from_cell in both slots, and slot 0 is the one used.
  Ref generic = kiv::make_tuple(RTS_FUN(from_cell), RTS_FUN(from_cell));  // field 0 is read
  // Each layer of M1 in the representation needs its own M1 record.
  auto m1 = [](Ref inner) { return rts::apply(Settle::GNFData_M1_closure, inner); };
  // Each field is M1 around K1, settled with I.
  Ref field = m1(rts::apply(Settle::GNFData_K1_closure, I));
  // The record mirrors the representation: a sum of U1 and a product of the two fields, each level
  // wrapped in M1.
  Ref gnf =
      m1(rts::apply(Settle::GNFData_op_colon_plus_colon_closure, m1(Settle::GNFData_U1_closure),
                    m1(rts::apply(Settle::GNFData_op_colon_star_colon_closure, field, field))));
  // The default rnf is built from a unit argument, the generic record and this GNFData record.
  Ref d = Settle::NFData_default_rnf(Kiv::Tuple::Unit, generic, gnf);
  // End has no fields, so nothing is logged.
  EXPECT_EQ(trace([&] { rts::apply(d, kiv::make_list({})); }), "ok");
  // The fields are visited in order: a (2), then b (1).
  EXPECT_EQ(trace([&] { rts::apply(d, cell(P(2), P(1))); }), "2 1 ok");
  // F(1) in the first field raises, so F(2) is never evaluated.
  EXPECT_EQ(trace([&] { rts::apply(d, cell(F(1), F(2))); }), "1! raised");
  // The value itself fails when from_cell evaluates it.
  EXPECT_EQ(trace([&] { rts::apply(d, F(3)); }), "3! raised");
  // A type without constructors: the traversal is the evaluation's failure.
  Ref none = Settle::NFData_default_rnf(Kiv::Tuple::Unit, generic, Settle::GNFData_V1_closure);
  // With V1, settling amounts to evaluating the value, so F(4) raises.
  EXPECT_EQ(trace([&] { rts::apply(none, F(4)); }), "4! raised");
}

// Components 0 and 1 of a tuple become the two Par1 fields. They are not evaluated here.
Ref from_two(Ref x) {
  return Generics::M1(Generics::op_colon_star_colon(Generics::Par1(kiv::component(x, 0)),
                                                    Generics::Par1(kiv::component(x, 1))));
}

TEST(Generic, LiftedDefaultHandsTheElementOperationToPar1) {
  // Pair-like fixture f a = Two a a: M1 (Par1 a :*: Par1 a), from1 reading a Tuple2.
  Ref from1 = RTS_FUN(from_two);
  // A Generic1 record whose two fields are both from_two.
  Ref generic1 = rts::construct(&Generics::C_Generic1_info.info, 1, from1, from1);
  Ref par = Settle::GNFData_Par1_closure;
  Ref gnf = rts::apply(Settle::GNFData_M1_closure,
                       rts::apply(Settle::GNFData_op_colon_star_colon_closure, par, par));
  // The lifted default is built from a unit argument, the Generic1 record and the GNFData record
  // of the shape.
  Ref lift = rts::apply(Settle::NFData1_default_liftRnf_closure, Kiv::Tuple::Unit, generic1, gnf);
  EXPECT_EQ(trace([&] { rts::apply(lift, I, kiv::make_tuple(P(1), P(2))); }), "1 2 ok");
  // With ignore_element no field is evaluated, and the failing probes stay silent.
  EXPECT_EQ(trace([&] { rts::apply(lift, ignore_element, kiv::make_tuple(F(1), F(2))); }), "ok");
}

TEST(Stack, LongListsAndDeepCallStacksInConstantStack) {
  // The full size is a million, reduced under the collector stress mode. Lists, arrays and call
  // stacks of this length must settle without the stack growing with their length.
  const int64_t n = int64_t(rts::gc_stress_size(1000000, 20000));
  kiv::ListBuilder b;
  for (int64_t i = 0; i < n; i++) b.push(kiv::make_int(i));
  kiv::Root xs(b.finish());
  // The list is kept in a Root while it is settled, so it stays reachable across collections
  // during the run.
  EXPECT_EQ(trace([&] { rts::apply(rts::apply(Settle::NFData_List_closure, I), xs.get()); }), "ok");
  // A version with a long branch and a long tag.
  kiv::ListBuilder branch, tag;
  for (int64_t i = 0; i < n; i++) branch.push(kiv::make_int(i));
  // The tag has n/10 characters and sits in a one-element tag list.
  for (int64_t i = 0; i < n / 10; i++) tag.push(kiv::make_char(U'a'));
  kiv::Root version(
      Kiv::Internal::Version::Version(branch.finish(), kiv::make_list({tag.finish()})));
  EXPECT_EQ(trace([&] { Settle::NFData_Version(version.get()); }), "ok");
  // A boxed array of n elements, each a pair settled completely.
  Ref elements = rts::new_array(n, kiv::make_tuple(kiv::make_int(1), kiv::make_int(2)));
  // The bounds are 0 and n-1, matching n elements.
  kiv::Root array(Kiv::Internal::Arr::Array(kiv::make_int(0), kiv::make_int(n - 1), n,
                                            rts::unsafe_freeze_array(elements)));
  // Int record for the bounds, Tuple2 record for each element.
  Ref pairs = rts::apply(Settle::NFData_Array_closure, I, rts::apply(Settle::NFData_Tuple2, I, I));
  EXPECT_EQ(trace([&] { rts::apply(pairs, array.get()); }), "ok");
  kiv::Root cs(Stack::emptyCallStack);
  Ref loc = Stack::SrcLoc(kiv::make_string("p"), kiv::make_string("m"), kiv::make_string("f"),
                          kiv::make_int(1), kiv::make_int(1), kiv::make_int(1), kiv::make_int(1));
  // The Root is replaced at each push so the growing stack stays reachable while new frames are
  // allocated.
  for (int64_t i = 0; i < n / 10; i++)
    cs = kiv::Root(Stack::PushCallStack(kiv::make_string("g"), loc, cs.get()));
  // n/10 frames, each with name "g" and the shared loc.
  EXPECT_EQ(trace([&] { Settle::NFData_CallStack(cs.get()); }), "ok");
}

TEST(UnitMonoid, EvaluatesOperandsToHeadFormOnly) {
  using Kiv::Internal::call;
  Ref unit = Kiv::Tuple::Unit;
  // The left operand is evaluated first; its failure ends the operation before F(2) is evaluated.
  EXPECT_EQ(trace([&] { Settle::Semigroup_Unit_op_lt_gt(F(1), F(2)); }), "1! raised");
  // Member 2 evaluates both operands to head form, in order.
  EXPECT_EQ(trace([&] { call(Settle::Monoid_Unit, 2, P(1), P(2)); }), "1 2 ok");
  EXPECT_EQ(trace([&] {
              // Each element of the non-empty list is evaluated, head first.
              Settle::Semigroup_Unit_sconcat(KB::op_colon_bar(P(1), kiv::make_list({P(2)})));
            }),
            "1 2 ok");
  EXPECT_EQ(trace([&] {
              // Member 3 evaluates list elements in order until the first failure, so P(3) is
              // never evaluated.
              call(Settle::Monoid_Unit, 3, kiv::make_list({P(1), F(2), P(3)}));
            }),
            "1 2! raised");
  // Member 1 evaluates to the unit value itself.
  EXPECT_EQ(rts::eval(Kiv::Internal::select(Settle::Monoid_Unit, 1)).obj(), rts::eval(unit).obj());

  // The Integral record of Int types the multiplier.
  Ref integral = Kiv::Internal::Num::Integral_Int;
  // A multiplier of zero or below raises the message shown, but only after x (P(1)) has been
  // evaluated, as the "1 " in the log shows.
  for (int64_t n : {0, -1}) {
    visits.clear();
    auto text = kiv::raised_text(
        [&] { call(Settle::Semigroup_Unit, 2, integral, kiv::make_int(n), P(1)); });
    EXPECT_EQ(text.value_or("none"), "stimes: positive multiplier expected") << n;
    EXPECT_EQ(visits, "1 ") << n;
  }
  // Any positive multiplier, even 1 << 20, just evaluates x once and succeeds.
  for (int64_t n : {1, 5, 1 << 20})
    EXPECT_EQ(trace([&] { call(Settle::Semigroup_Unit, 2, integral, kiv::make_int(n), P(1)); }),
              "1 ok")
        << n;
  // x is examined before the multiplier.
  EXPECT_EQ(trace([&] { call(Settle::Semigroup_Unit, 2, integral, F(2), F(1)); }), "1! raised");
}

}  // namespace
