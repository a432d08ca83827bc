#pragma once
// What a peer has really taken from a TCP connection. Bytes a program
// writes go first into the kernel's send buffer, which the kernel grows as
// it likes: counted as moved, they let a peer that reads at a crawl pass
// for one that keeps up. The kernel's own count of the bytes the peer
// acknowledged does not.

#include <QtGlobal>

namespace common {

// The bytes the peer has acknowledged plus those it sent, on the TCP socket
// `fd`, so far; -1 when the kernel cannot say (no socket, no TCP).
qint64 BytesMovedWithPeer(qintptr fd);

}  // namespace common
