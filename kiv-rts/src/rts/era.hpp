// The user era: a process-wide number that a program sets and advances to mark phases of its run.
#pragma once

#include <cstdint>

/*
 * Note [The user era]
 * ~~~~~~~~~~~~~~~~~~~
 * One counter for the whole process, starting at 0.  A profiling build stamps it, beside the
 * run-time layer's own era, into the header of every object it allocates, so a heap profile can
 * tell which phase of the program made an object; the plain build only keeps the number.
 *
 * The counter is one atomic word: every thread sees each write whole, an increment is one atomic
 * addition (two threads that advance it together both count), and nothing waits.  It wraps
 * modulo 2^64 like any unsigned word.  The three functions are C entry points so that compiled
 * code calls them directly.
 */
extern "C" {

/// Sets the user era.
///   setUserEra(3); getUserEra()  ==>  3
void setUserEra(uint64_t era);

/// The user era (0 until a program sets it).
uint64_t getUserEra(void);

/// Adds `amount` to the user era and returns the new era.
///   setUserEra(3); incrementUserEra(2)  ==>  5
uint64_t incrementUserEra(uint64_t amount);
}
