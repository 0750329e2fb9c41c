// The stream that the web view reads an answer's body from.
//
// The engine reads a body 8 KiB at a time. From a stream that can be polled
// it reads on the window thread's loop; from any other it runs every read on
// a pool thread, a thread hop per 8 KiB, which made a large document take
// twice as long to arrive. So every body becomes a stream that can be polled:
// bytes in memory are read where they lie, and a file is read where the
// system already holds its bytes in memory, as a plain read of it would be,
// while a piece that must first come from the disk is read in by a thread of
// its own. No read waits for the disk on the window thread, and no copy of
// the file is held in memory.
#pragma once

#include <gio/gio.h>

#include "platform/shell/scheme.hpp"

namespace kelm::shell::webkit {

struct BodyStream {
    GInputStream* stream;  // a reference that the caller owns
    gint64 length;
};

// A file body is streamed whole or fails: the stream reports an error when
// the file cannot be read or ends before its size, never a short body.
BodyStream body_stream(Body body);

}  // namespace kelm::shell::webkit
