// AdviseLargePages for the Windows build, where it asks for nothing: a buffer
// already made cannot be given large pages there.

#include "platform/platform.h"

namespace anmelden {

// Windows gives large pages only to a fresh allocation made with them, by a
// user who holds the lock-memory privilege, which users lack by default: the
// buffers stay on ordinary pages.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace anmelden
