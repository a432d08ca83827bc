#include "common/peer_progress.h"

// Only the kernel's header: it has the byte counts (Linux 4.1 and later)
// that the C library's copy of the structure may lack.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace common {

qint64 BytesMovedWithPeer(qintptr fd) {
  if (fd < 0) return -1;
  struct tcp_info info {};
  socklen_t length = sizeof info;
  if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  if (length < offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return -1;
  return qint64(info.tcpi_bytes_acked + info.tcpi_bytes_received);
}

}  // namespace common
