// Module Trace.Tally.Util: source spans, the module hash and the class of hashable types, and the
// UTF-8 file helpers of the coverage files.
#pragma once

#include <cstdint>
#include <functional>

#include "Control/Settle.hpp"
#include "Trace/Tally/Util.data.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::Util {

/*
 * Note [Spans]
 * ~~~~~~~~~~~~
 * P l1 c1 l2 c2 is the span from line l1, column c1 to line l2, column c2: four machine integers
 * stored unboxed, so building a span ($WP) evaluates all four.  Nothing is checked: an end before
 * its start or negative numbers make a span like any other.  Its text is "l1:c1-l2:c2", never in
 * parentheses.
 *
 * Reading is lazy in a way the text form relies on: the reader cuts the text at its first ','
 * and always gives exactly one reading, the span of the text before the comma (parsed when the
 * span is first needed) and the text from the comma on.  So a span followed by a ',' reads back,
 * as in the pairs of a module index, and a malformed span raises only when it is used: the
 * shape of the start ("Read TallyPos: Could not parse: " and the part, quoted), its line, its
 * column, the shape of the end, its line, its column, in that order; the numbers are read as
 * `read` reads an Int, with its "no parse" and "ambiguous parse".
 */

/// $WP: the span of four Int values, evaluated in order.
rts::Ref S_WP(rts::Ref l1, rts::Ref c1, rts::Ref l2, rts::Ref c2);
/// toTallyPos (l1, c1, l2, c2): the tuple evaluated, then its components in order.
rts::Ref toTallyPos(rts::Ref quad);
/// fromTallyPos: the tuple of the four fields.
rts::Ref fromTallyPos(rts::Ref pos);
/// insideTallyPos inner outer: outer starts at or before inner and ends at or after it, (line,
/// column) pairs compared in order.  A span lies inside itself.
rts::Ref insideTallyPos(rts::Ref inner, rts::Ref outer);
extern const rts::Ref S_WP_closure, toTallyPos_closure, fromTallyPos_closure,
    insideTallyPos_closure;

/// Show TallyPos and Read TallyPos (Note [Spans]); Eq_TallyPos and Ord_TallyPos are derived.
extern const rts::Ref Show_TallyPos, Read_TallyPos;

/// The fields of a span in C++ (evaluates it), and containment on them.
struct Span {
  int64_t l1, c1, l2, c2;
};
Span span_of(rts::Ref pos);
inline bool inside(const Span& inner, const Span& outer) {
  auto le = [](int64_t l, int64_t c, int64_t l2, int64_t c2) {
    return l < l2 || (l == l2 && c <= c2);
  };
  return le(outer.l1, outer.c1, inner.l1, inner.c1) && le(inner.l2, inner.c2, outer.l2, outer.c2);
}

// ---- The hash -----------------------------------------------------------------------------------

/*
 * A Hash is a Word32 box.  Eq_Hash compares the values; Num_Hash wraps modulo 2^32 (abs is the
 * identity, signum 0 or 1, fromInteger keeps the low 32 bits); Show_Hash writes the unsigned
 * decimal, never in parentheses; Read_Hash reads an Int at the precedence given and keeps its low
 * 32 bits ("4294967297" reads as 1, "-1" at the top level as 4294967295).  Generic_Hash's
 * representation is the value itself; NFData_Hash evaluates it.  There is no ordering.
 */
extern const rts::Ref Eq_Hash, Num_Hash, Show_Hash, Read_Hash, Generic_Hash;
inline const rts::Ref& NFData_Hash = Control::Settle::rwhnf_closure;

rts::Ref make_hash(uint32_t h);
/// The value of a hash (evaluates it).
uint32_t hash_value(rts::Ref h);

// ---- TallyHash ----------------------------------------------------------------------------------

/*
 * A TallyHash record is the operation toHash itself.  Results wrap modulo 2^32:
 *
 *   Int, Char      the low 32 bits (of the value, of the code point)
 *   Integer        the value modulo 2^32, -1 giving 4294967295
 *   Bool           0 or 1
 *   TallyPos       l1*2^24 + c1*2^16 + l2*2^8 + c2 in 64-bit arithmetic, the low 32 bits
 *   (a, b)         (toHash a)*33 xor toHash b
 *   [a]            h = 5381, then h = h*33 xor toHash x for each element: "abc" is 193409669
 *
 * An instance over other types takes their records first: TallyHash_Tuple2(ha, hb, x); its
 * function value applied to the records alone is the record.
 */
rts::Ref toHash(rts::Ref record);
extern const rts::Ref toHash_closure;
extern const rts::Ref TallyHash_Int, TallyHash_Char, TallyHash_Integer, TallyHash_Bool,
    TallyHash_TallyPos;
rts::Ref TallyHash_Tuple2(rts::Ref ha, rts::Ref hb, rts::Ref x);
rts::Ref TallyHash_List(rts::Ref ha, rts::Ref xs);
extern const rts::Ref TallyHash_Tuple2_closure, TallyHash_List_closure;

/// One step of the list hash.
inline uint32_t hash_step(uint32_t h, uint32_t x) { return (h * 33u) ^ x; }
/// toHash of x by the record, in C++; the hash of a string.
uint32_t hash_of(rts::Ref record, rts::Ref x);
uint32_t string_hash(rts::Ref s);

// ---- UTF-8 files --------------------------------------------------------------------------------

/*
 * Note [Writing a file whole]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The destination is reached only as open(2) of its path for writing reaches it: the kernel
 * follows each final symbolic link, with the refusals it applies (fs.protected_symlinks: a link
 * another user owns in a sticky, world-writable folder; a file system mounted nosymfollow: every
 * link), and checks the permissions as for any writer.  The write never reads a link's text and
 * never follows one itself.  It looks at what each open gave (fstat), and that decides the route,
 * whatever the path named before.
 *
 * The first look opens the path for writing without O_CREAT, truncating nothing: it makes no file,
 * and a destination gone by then is a missing one.  What it refuses, the write refuses with its
 * error, before anything is made.  It waits where open(2) waits, interruptibly: for a FIFO's
 * reader, and for another process to give up a lease on the file (a file server holds them for its
 * clients' caches), the open having begun to break it; the open is tried again without waiting,
 * after a growing pause, in the slices of Note [Calls that cannot be woken].  Two refusals come
 * only with O_CREAT (fs.protected_regular and fs.protected_fifos: another user's file or FIFO in a
 * sticky, world-writable folder), so a FIFO is opened again with O_CREAT before it is written, and
 * a file that holds a text meets them at the commit, which opens it so.
 *
 * A file that holds a text (a regular file outside /proc and /sys, or a missing one) does not
 * change until the whole new text has been produced and encoded without error.  The text goes
 * first into a new file.  Where a rename may put that in place (a missing destination, or a file
 * at the path's own last name), it is made beside, in the path's folder as the kernel opens it
 * (".<name>.<unique>.tmp", created exclusively; readable by its owner alone unless it is to be the
 * missing file as it is).  Otherwise (a file reached through a final link, whose text is copied
 * into what the kernel opens; a folder of /proc or /sys; a folder that refuses new files with
 * EACCES, EPERM or EROFS) it goes into a file of the temporary folder (TMPDIR, else /tmp) that has
 * no name and only the owner may read.  Any other failure to make the new file (a full device, no
 * free inode, a quota, too many open files) raises with the destination untouched; a missing
 * destination in a folder that refuses new files raises there too, as creating it would.  A text
 * that raises, fails to encode or does not fit removes the new file and leaves the destination as
 * it was.
 *
 * Then the commit, which looks again: the route, owner, mode, links and attributes are those the
 * destination has once the text is complete, not those it had when the write began (a chmod, a new
 * link or a file renamed into its place meanwhile is honoured; a copy never goes into a file no
 * longer at the path).  A destination still missing at its own name gets the new file by a rename
 * relative to the folder's descriptor that replaces nothing (RENAME_NOREPLACE), which follows no
 * link; if something came there meanwhile, the commit looks again.  Otherwise the commit opens the
 * path as open(2) with O_CREAT opens it (waiting for a lease, interruptibly): the kernel makes a
 * dangling link's target there, as open makes a new file, and so a missing file that the new file
 * cannot simply become (made private, to replace a file removed since; another file system; no
 * RENAME_NOREPLACE).  Where that open finds what the look just before it did not see, the commit
 * looks again (eight times at most), and an empty file there, which the open may have made, is
 * removed again if the write then fails, once its name is seen to hold that very file.  A file of
 * one link at the path's own name is replaced by a rename once the new file has its owner and
 * group, exactly its extended attributes (ACLs, labels, user attributes; those of its own removed)
 * and its mode, in that order (a change of owner clears the set-user-ID bit and file
 * capabilities), and they are seen to hold with the destination unchanged; a change seen there
 * makes the commit look again.  Anything else gets the bytes copied into the file the commit
 * opened, not truncated: a file reached through a link (which so keeps the link, and the target
 * its inode, mode, owner and other names), several links, no place, an owner or attributes the
 * process cannot give, a rename refused with EBUSY (a file mounted on its own) or EXDEV.  Its
 * length is reserved first (fallocate, where the file system has it), so a full device or quota
 * fails before the old text is touched; then the bytes go over the old ones, 64 KiB at a time, and
 * the file is cut to the new length.  Only a failing device (EIO, or a write that makes no
 * progress), or a copy-on-write file system that needs new room to overwrite, can stop the copy
 * part of the way; the error then names it.  A dangling link's target that the commit made stays,
 * empty, if the copy into it then fails: the write cannot name it without reading the link.  A
 * destination that is no longer a regular file raises ("no longer a regular file"), or as opening
 * it raises (a directory).  Attributes an unprivileged process cannot list (trusted.*) are not
 * seen, so the rename drops them.  Nothing is synced to the disk.
 *
 * The rename or the copy cannot be interrupted: it waits for nobody, and stopping a copy half way
 * would itself lose the old text; a kill there is taken once it is done.  A kill while the commit
 * waits for a lease leaves the destination as it was.
 *
 * Anything else holds no text and is written as the text is produced, through the open that
 * reached it, as a plain write would: a device, FIFO or socket (replacing one would put a regular
 * file where it was), a file of /proc or /sys (writing one is a request).  There a text that
 * raises leaves what came before it written, and the file closed.
 *
 * Every way out closes what the write opened and leaves nothing for a finaliser.  A kill while the
 * text is produced, or while its last bytes wait for a FIFO's reader in the final close, drops what
 * is unwritten and closes: the handle's descriptor is pointed at the null device first (opened
 * before the write, so that this cannot fail), so closing waits for nobody.  The new file is
 * removed on every way out that does not commit it.  Memory stays bounded: the handle's buffer and
 * the copy's 64 KiB.
 *
 * Every IOException of the write names the operation the caller asked for in front of its
 * location ("writeTix:openFile", "mixCreate:hPutStr", "writeTix:fallocate") and the whole path the
 * caller gave, NUL bytes included, also when the bytes went through the temporary folder;
 * exceptions raised while the text is produced pass unchanged.  writeFileUtf8 creates the
 * directory first (takeDirectory, encodeFS, createDirectoryIfMissing True), whose failure is
 * raised as it is and leaves everything as it was.
 */

/// readFileUtf8 path: the whole file decoded as UTF-8 (invalid bytes raise here, while it is
/// open), completely evaluated.
rts::Ref readFileUtf8(rts::Ref path, rts::World);
/// writeFileUtf8 path text: the text as UTF-8, no newline added (Note [Writing a file whole]).
rts::Ref writeFileUtf8(rts::Ref path, rts::Ref text, rts::World);
/// catchIO act handler: act; an IOException goes to the handler, anything else passes through.
rts::Ref catchIO(rts::Ref act, rts::Ref handler, rts::World);
extern const rts::Ref readFileUtf8_closure, writeFileUtf8_closure, catchIO_closure;

/// Writes the file `path` (a character list) for the operation `op`, Note [Writing a file whole]:
/// `write` gets the handle the text goes through (a new handle's encoding) and writes the text,
/// under the caller's masking state; the handle is closed afterwards however `write` ends.
void write_file_whole(const char* op, rts::Ref path,
                      const std::function<void(rts::Ref handle)>& write);
/// The directory part of a path, created with its parents (the first steps of writeFileUtf8).
void create_parent_directory(rts::Ref path);

}  // namespace Trace::Tally::Util
