// Module Kiv.Internal.IO.Handle: handles over file descriptors, with their buffers and encodings.
#pragma once

#include <functional>
#include <string>

#include "Kiv/Internal/IO/Handle.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::IO::Handle {

/*
 * A Handle is a box around the address of its state: descriptor, mode, write buffer,
 * encoding, lock, closed flag and the path it was opened by (or "<stdout>" and the like).  A handle
 * opened here is flushed and closed by a finaliser when it is dropped unclosed, a flush that never
 * waits on a peer, changes a description it shares or raises SIGPIPE: to a pipe, FIFO, socket or
 * terminal it writes only what the descriptor takes at once, to other devices that may wait
 * nothing (Note [A dropped handle] in Handle.cpp); the standard handles are static and flushed
 * when the process exits (a failure there is reported on standard error and makes the exit
 * status 1).
 * Every operation keeps its handle alive to its end, and a read or write that must wait does so
 * interruptibly, without the handle's lock: a kill reaches it, and hClose from another thread
 * wakes it with the closed-handle error (Note [Handle operations] in Handle.cpp).  A failed write
 * keeps its bytes buffered: flushing fails again until the cause is gone.
 *
 * Every operation on a closed handle raises an IOException of kind IllegalOperation naming the
 * operation, description "handle is closed"; failures of the system name the operation and path.
 * New handles encode text as UTF-8 (raising on bad input); hSetEncoding changes that.
 */
extern const rts::Ref stdin_, stdout_, stderr_;

/// openFile path mode: opens with close-on-exec; a missing file for reading raises NoSuchThing.
rts::Ref openFile(rts::Ref path, rts::Ref mode, rts::World);
/// A handle over a descriptor the caller owns no longer (it is closed with the handle).
rts::Ref fdToHandle(rts::Ref fd, rts::Ref mode, rts::World);
rts::Ref make_handle(int fd, const std::string& path, bool readable, bool writable);

/// A descriptor opened on the bytes of a path for a handle of `mode` (an IOMode): close-on-exec,
/// no controlling terminal, retried after interruptions, as openFile opens.  On failure fd is -1
/// and either `directory` is set (the path names a directory) or `err` is the errno (EINVAL for
/// a path holding a NUL byte); the caller raises its own error, naming the path its own way.
struct OpenedFile {
  int fd = -1;
  int err = 0;
  bool directory = false;
  bool readable = false, writable = false;
};
OpenedFile open_path_bytes(const std::string& path, rts::Ref mode);
/// The descriptor of a handle (-1 once closed).  The number is only good while the handle is
/// alive and open: use with_descriptor for a call on it.
int handle_fd(rts::Ref h);
/// use(fd) on the handle's descriptor, with the handle held open and alive meanwhile; a closed
/// handle raises the closed-handle error of operation `op`.  `use` must not block.
void with_descriptor(rts::Ref h, const char* op, const std::function<void(int fd)>& use);

/// Flushes and closes; closing a closed handle does nothing.
rts::Ref hClose(rts::Ref h, rts::World);
rts::Ref hFlush(rts::Ref h, rts::World);
/// Writes the string as it is produced: an exception while producing it leaves what came before
/// in the handle's buffer (written out by the next flush or close) and escapes unchanged.  The
/// written part is let go when the caller makes the string last, in the call (Note [Calling a
/// consumer] in rts/gc.hpp).
rts::Ref hPutStr(rts::Ref h, rts::Ref s, rts::World);
/// hGetBuf h ptr n: reads up to n bytes; fewer only at end of file; 0 at end of file.
rts::Ref hGetBuf(rts::Ref h, rts::Ref ptr, rts::Ref n, rts::World);
/// hPutBuf h ptr n: writes all n bytes, waiting as long as needed.
rts::Ref hPutBuf(rts::Ref h, rts::Ref ptr, rts::Ref n, rts::World);
/// The rest of the handle's contents, read and decoded at once (a decoding failure raises here).
rts::Ref hGetContents_p(rts::Ref h, rts::World);
/// The rest of the handle's bytes, to the end of the file, appended to `out` undecoded: read as
/// hGetContents' reads them, waiting interruptibly where the descriptor may wait; failures name
/// operation `op`.  The handle stays open.
void read_rest(rts::Ref h, const char* op, std::string& out);
rts::Ref hSetEncoding(rts::Ref h, rts::Ref encoding, rts::World);
rts::Ref hGetEncoding(rts::Ref h, rts::World);

/// withFile path mode action: the action on the open handle, which is closed however it ends.
rts::Ref withFile(rts::Ref path, rts::Ref mode, rts::Ref action, rts::World);
/// writeFile path text: creates or truncates, writes the text as it streams, closes.
rts::Ref writeFile(rts::Ref path, rts::Ref text, rts::World);
/// readFile' path: the whole file, decoded while the file is open, then closed.
rts::Ref readFile_p(rts::Ref path, rts::World);

extern const rts::Ref openFile_closure, fdToHandle_closure, hClose_closure, hFlush_closure,
    hPutStr_closure, hGetBuf_closure, hPutBuf_closure, hGetContents_p_closure, hSetEncoding_closure,
    hGetEncoding_closure, withFile_closure, writeFile_closure, readFile_p_closure;

}  // namespace Kiv::Internal::IO::Handle
