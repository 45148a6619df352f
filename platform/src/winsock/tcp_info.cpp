// winsock/tcp_info.cpp: what the kernel says of a TCP connection, for SIO_TCP_INFO. Apart
// from sockets.cpp because the kernel's tcp_info and the C library's netinet/tcp.h cannot
// be included together, and the C library's is older than the fields read here.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "winsock/sockets.h"

namespace winsock {

bool ReadTcpNumbers(int fd, TcpNumbers* out) {
    // Kernels append fields: what this one does not fill stays zero. The window this side
    // advertises is the field after the peer's (kernels from 6.2 on).
    unsigned char raw[sizeof(tcp_info) + 64] = {};
    socklen_t length = sizeof raw;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, raw, &length) != 0) return false;
    tcp_info info;
    std::memcpy(&info, raw, sizeof info);
    constexpr size_t kReceiveWindow = offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info.tcpi_snd_wnd);
    *out = {};
    out->state = info.tcpi_state;
    out->mss = info.tcpi_snd_mss;
    out->rttMicroseconds = info.tcpi_rtt;
    out->minRttMicroseconds = info.tcpi_min_rtt;
    out->sendWindow = info.tcpi_snd_wnd;
    if (length >= kReceiveWindow + sizeof(uint32_t)) std::memcpy(&out->receiveWindow, raw + kReceiveWindow, sizeof(uint32_t));
    out->bytesOut = info.tcpi_bytes_acked;
    out->bytesIn = info.tcpi_bytes_received;
    // The window is one the peer may use only while the socket's memory takes what it lets in.
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t memoryLength = sizeof memory;
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &memoryLength) == 0) {
        const uint32_t free = memory[SK_MEMINFO_RCVBUF] > memory[SK_MEMINFO_RMEM_ALLOC] ? memory[SK_MEMINFO_RCVBUF] - memory[SK_MEMINFO_RMEM_ALLOC] : 0;
        out->receiveWindow = std::min(out->receiveWindow, free);
        out->drops = memory[SK_MEMINFO_DROPS];
    } else {
        out->receiveWindow = 0;
    }
    out->receiveBuffer = memory[SK_MEMINFO_RCVBUF];
    return true;
}

}  // namespace winsock
