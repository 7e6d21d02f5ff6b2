// Finding what keeps an object alive from the roots the collector scans conservatively: the words
// of the calling thread's native stack and of the program's static data that refer into it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "rts/object.hpp"

namespace rts {

/*
 * A debugging aid for a heap that stays larger than it should (Note [Streaming a list] in
 * gc.hpp): the collector takes every word of a stack frame or of static data that holds an
 * address inside an object for a reference, live or stale.  Asked from the middle of a long
 * computation (a producer of a list, at its millionth cell, asking about the list's first thunk),
 * referrers() says which words hold the object and which frame each lies in.
 *
 * A frame is named by the function its code belongs to, read from the symbol tables of the
 * program and its libraries (a stripped file gives its exported names only, or none), and the
 * word's place in it is its distance below the frame's canonical frame address (the stack pointer
 * of the caller at the call): a compiler's listing of that function shows the same slot as an
 * offset from its frame base.  The callee-saved registers of the caller of referrers() are reported
 * too (a value a program keeps in one across a long call is in no frame until a callee saves it);
 * words below the caller (referrers()'s own frames), other threads' stacks and the heap are not
 * searched.
 */
struct Referrer {
  enum class Place { kRegister, kStack, kStatic };
  Place place;
  const void* address;  ///< of the word
  Word value;           ///< the word: the object's address, tagged or inside it
  /// kStack: frames counted from the caller of referrers() (0) outwards, or -1 for a word above
  /// the outermost frame the unwinder found.
  int depth;
  /// The function of the frame (kStack) or the variable (kStatic) the word lies in, demangled,
  /// "?" when no symbol covers it, with the file it comes from; kRegister: the register's name.
  std::string symbol, file;
  /// kStack: the word's address minus the frame's canonical frame address (negative); kStatic: its
  /// offset from the variable's start, or from the file's data when no symbol covers it.
  std::ptrdiff_t offset;
};

/// The words of the caller's callee-saved registers, of the calling thread's native stack (from
/// its caller's frame outwards) and of every loaded file's writable data (the collector's own
/// excepted) that hold an address inside `object`: anywhere in a collected
/// object, tag bits included; the address itself for an object outside the collected heap.
/// Registers first, then the innermost frame outwards, then static data.
/// `for (const rts::Referrer& r : rts::referrers(first)) ...`
std::vector<Referrer> referrers(Ref object);

/// One line for a Referrer: place, address, frame depth and function or variable, offset, file.
/// `std::puts(rts::describe(r).c_str());`
std::string describe(const Referrer& r);

/// Writes the referrers of `object` to `out`, one line each, under a line naming the object:
/// `rts::print_referrers(first);` in a debugger or a producer.
void print_referrers(Ref object, std::FILE* out = stderr);

}  // namespace rts
