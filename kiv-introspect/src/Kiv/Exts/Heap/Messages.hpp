// Every text the heap inspector raises, in one place.  All are fixed: programs compare them.
#pragma once

namespace Kiv::Exts::Heap::Messages {

// User errors of the input/output system, raised when the decoding action runs.  A count follows
// the texts that end in a blank.
inline constexpr char kSelectorPtrs[] = "Expected at least 1 ptr argument to THUNK_SELECTOR";
inline constexpr char kBcoPtrs[] = "Expected at least 3 ptr argument to BCO, found ";
inline constexpr char kBcoWords[] = "Expected at least 4 words to BCO, found ";
inline constexpr char kApPtrs[] = "Expected at least 1 ptr argument to AP";
inline constexpr char kApWords[] = "Expected at least 2 raw words to AP";
inline constexpr char kPapPtrs[] = "Expected at least 1 ptr argument to PAP";
inline constexpr char kPapWords[] = "Expected at least 2 raw words to PAP";
inline constexpr char kApStackPtrs[] = "Expected at least 1 ptr argument to AP_STACK";
inline constexpr char kIndPtrs[] = "Expected at least 1 ptr argument to IND";
inline constexpr char kIndStaticPtrs[] = "Expected at least 1 ptr argument to IND_STATIC";
inline constexpr char kBlackholePtrs[] = "Expected at least 1 ptr argument to BLACKHOLE";
inline constexpr char kMVarPtrs[] = "Expected at least 3 ptrs to MVAR, found ";
inline constexpr char kArrWordsWords[] = "Expected at least 1 words to ARR_WORDS, found ";
inline constexpr char kMutArrWords[] = "Expected at least 2 words to MUT_ARR_PTRS_* found ";
inline constexpr char kMutVarPtrs[] = "Expected at least 1 words to MUT_VAR, found ";
inline constexpr char kTsoPtrs[] = "Expected at least 6 ptr arguments to TSO, found ";
inline constexpr char kStackPtrs[] = "Expected 0 ptr argument to STACK, found ";
inline constexpr char kSmallMutArrWords[] =
    "Expected at least 1 word to SMALL_MUT_ARR_PTRS_* found ";
// A thread or stack object whose words are too few for the fields read from them (17 words of a
// thread object, 2 of a stack object): read, they would lie outside the words given.
#ifndef KIV_PROFILING
inline constexpr char kTsoWords[] = "Expected at least 17 words to TSO, found ";
inline constexpr char kStackWords[] = "Expected at least 2 words to STACK, found ";
#else
// The profiling layout: two more header words.
inline constexpr char kTsoWords[] = "Expected at least 19 words to TSO, found ";
inline constexpr char kStackWords[] = "Expected at least 4 words to STACK, found ";
#endif

// Error calls, with the call stack of their fixed source location (Heap.cpp).
inline constexpr char kWeakLess[] = "Expected 4 or 5 words in WEAK, but found less: ";
inline constexpr char kWeakMore[] = "Expected 4 or 5 words in WEAK, but found more: ";
inline constexpr char kThreadLabel[] = "thead_label:Expected 0 or 1 extra arguments";

// The profiling readers: a zero where the record's format requires an address, after the field's
// name ("cc_label: the address is 0").
inline constexpr char kNullAddress[] = ": the address is 0";

}  // namespace Kiv::Exts::Heap::Messages
