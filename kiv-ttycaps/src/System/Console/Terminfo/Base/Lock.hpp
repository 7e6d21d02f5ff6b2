// The terminal lock, and the crossings of names and strings to the terminal-information library.
// Internal to kiv-ttycaps.
#pragma once

#include <string>

#include "cbits/ttycaps.h"
#include "rts/rts.hpp"

namespace System::Console::Terminfo::Base::lock {

/*
 * Note [The terminal lock]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * The terminal-information library keeps one current terminal in a global, which its lookups,
 * tparm and tputs read, and tparm and tputs keep working state in globals too.  So every sequence
 * that makes a terminal current, calls the library and puts the previous terminal back runs under
 * one process-wide lock, and so does the release of a description (del_curterm).
 *
 *   - The lock is held around calls into the library only: no value of the caller is evaluated,
 *     no action of the caller runs, nothing is written to a handle and nothing sleeps under it,
 *     so a holder never waits for another thread's thunk, a slow handle or a terminal's padding.
 *     tputs gives its bytes into a buffer under the lock, and they are written, and the pauses
 *     waited out, after it is let go (Note [Padded output] in Base/Output.cpp).  withCurTerm
 *     takes it only to make its terminal current and to put the previous one back: its action
 *     runs without it, and the lookups and output inside the action take it as any others do.
 *     A thread that held the lock and took it again would not wait for itself: it counts its
 *     takings.
 *   - A thread that waits for the lock waits interruptibly, so a kill reaches it.
 *   - The lock is one atomic owner word: taking and letting it go cost no mutex while nobody waits
 *     and nothing is queued (Base.cpp says how the rare cases meet).
 *   - A Terminal's finaliser runs on the finaliser thread and never waits: it queues the
 *     description and takes the lock only if it is free; whoever holds the lock releases the
 *     queued descriptions before letting it go.  Queuing comes before trying the lock, and
 *     letting go before looking at the queue, so one of the two always sees the other: nothing
 *     stays queued behind a free lock, and each description is released once.
 */
class Current {
 public:
  /// Takes the lock and makes t current (t may be null).
  explicit Current(kiv_terminal* t);
  /// Puts the previous terminal back (unless kept) and lets the lock go.
  ~Current();
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

  kiv_terminal* previous() const { return previous_; }
  /// The terminal current now stays current: a failed setupTerm leaves what the library left.
  void keep_current() { restore_ = false; }

 private:
  kiv_terminal* previous_;
  bool restore_ = true;
};

/// The finaliser of a Terminal's description (Note [The terminal lock]).
void release_description(void* description);

/// The description of a Terminal (evaluates it); the caller keeps the Terminal alive meanwhile.
kiv_terminal* description(rts::Ref terminal);

/// A string encoded with the foreign encoding, for a NUL-terminated C string; a character it
/// cannot encode raises the encoding error naming `location`.
std::string c_string(rts::Ref s, const char* location);
/// The same for a name (a terminal's, a capability's), refused whole when its bytes hold a NUL,
/// which the library would take for the end of a shorter name: InvalidArgument at `location`,
/// naming it.
std::string c_name(rts::Ref s, const char* location);
/// The bytes of a C string decoded with the foreign encoding (never fails: bad bytes round-trip).
rts::Ref from_c_string(const char* p);

}  // namespace System::Console::Terminfo::Base::lock
