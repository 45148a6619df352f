// winsock/api.cpp: the WinSock calls of winsock.h over the socket table of sockets.h.
// Any thread. Never includes the POSIX socket headers (see sockets.h).
#include <cstring>
#include <iterator>

#include "platform/winsock.h"
#include "winsock/sockets.h"

namespace {

// The calling thread's host entry, valid until its next look-up.
struct HostEntry {
    hostent entry;
    char name[256];
    char address[16];
    char* addresses[2];
    char* aliases[1];
};
// Each thread gets its own entry, so a hostent pointer returned by gethostbyname or gethostbyaddr
// stays valid until that same thread's next look-up, and another thread's look-up never overwrites
// it.
thread_local HostEntry t_host;

hostent* FillHostEntry(const winsock::HostAnswer& answer) {
    HostEntry& h = t_host;
    // Zeroing the whole entry first leaves aliases[0] and addresses[1] null, which ends both
    // hostent lists, and gives name a terminator, since strncpy copies at most 255 characters.
    std::memset(&h, 0, sizeof h);
    std::strncpy(h.name, answer.name.c_str(), sizeof h.name - 1);
    // All 16 bytes are copied whatever the family, and h_length tells the caller how many of them
    // count.
    std::memcpy(h.address, answer.address, sizeof h.address);
    h.addresses[0] = h.address;
    h.entry.h_name = h.name;
    h.entry.h_aliases = h.aliases;
    h.entry.h_addrtype = static_cast<short>(answer.family);
    h.entry.h_length = static_cast<short>(answer.length);
    h.entry.h_addr_list = h.addresses;
    return &h.entry;
}

bool ReadAddress(const sockaddr* name, int length, uint32_t* address, uint16_t* port) {
    // A buffer shorter than sockaddr_in is rejected before any field is read, as is a null one.
    if (name == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    if (in->sin_family != AF_INET) return false;
    *address = in->sin_addr.s_addr;
    *port = in->sin_port;
    return true;
}

bool WriteAddress(sockaddr* name, int* length, uint32_t address, uint16_t port) {
    // Null name or length means the caller wants no address, and that counts as success; accept
    // relies on this.
    if (name == nullptr || length == nullptr) return true;
    // A buffer that is too small fails without writing, and *length keeps its value.
    if (*length < static_cast<int>(sizeof(sockaddr_in))) return false;
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = address;
    std::memcpy(name, &in, sizeof in);
    *length = sizeof in;
    return true;
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    // WSAStartup returns its error rather than setting the last error, so this check returns
    // WSAEFAULT directly.
    if (data == nullptr) return WSAEFAULT;
    uint16_t version = 0;
    // winsock::Startup picks the version itself and ignores the requested one, so wVersion and
    // wHighVersion always match.
    const int error = winsock::Startup(versionRequested, &version);
    if (error != 0) return error;
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = version;
    std::strcpy(data->szDescription, "WinSock over POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    return 0;
}

int WSACleanup() { return winsock::Cleanup(); }
int WSAGetLastError() { return winsock::LastError(); }
void WSASetLastError(int error) { winsock::SetLastError(error); }

int WSAAsyncSelect(SOCKET s, HWND window, u_int message, long events) {
    return winsock::AsyncSelect(s, window, message, events);
}

SOCKET socket(int af, int type, int protocol) {
    const uintptr_t s = winsock::Open(af, type, protocol);
    // Socket ids start at 1, so 0 from winsock::Open means failure, with the last error already
    // set.
    return s != 0 ? s : INVALID_SOCKET;
}

int closesocket(SOCKET s) { return winsock::Close(s); }

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    uint32_t address;
    uint16_t port;
    if (!ReadAddress(name, nameLength, &address, &port)) {
        winsock::SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return winsock::Bind(s, address, port);
}

int listen(SOCKET s, int backlog) { return winsock::Listen(s, backlog); }

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    uint32_t address;
    uint16_t port;
    if (winsock::LocalName(s, &address, &port) != 0) return SOCKET_ERROR;
    // WriteAddress treats a null name as success, but getsockname has nowhere else to put the
    // address, so null is refused here.
    if (name == nullptr || !WriteAddress(name, nameLength, address, port)) {
        winsock::SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return 0;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    uint32_t address;
    uint16_t port;
    if (!ReadAddress(name, nameLength, &address, &port)) {
        winsock::SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return winsock::Connect(s, address, port);
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    // The buffer is checked before winsock::Accept runs, so a bad buffer never takes a waiting
    // connection off the listener.
    if (address != nullptr && (addressLength == nullptr || *addressLength < static_cast<int>(sizeof(sockaddr_in)))) {
        winsock::SetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    uint32_t peer = 0;
    uint16_t port = 0;
    const uintptr_t accepted = winsock::Accept(s, &peer, &port);
    if (accepted == 0) return INVALID_SOCKET;
    // The check above ensures this write either succeeds or is skipped because address is null.
    WriteAddress(address, addressLength, peer, port);
    return accepted;
}

int send(SOCKET s, const char* buffer, int length, int flags) { return winsock::Send(s, buffer, length, flags); }
int recv(SOCKET s, char* buffer, int length, int flags) { return winsock::Recv(s, buffer, length, flags); }

int ioctlsocket(SOCKET s, long command, uint32_t* argument) {
    // FIONREAD is the only command handled; any other fails with WSAEINVAL.
    if (command != FIONREAD) {
        winsock::SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (argument == nullptr) {
        winsock::SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return winsock::BytesWaiting(s, argument);
}

int WSAIoctl(SOCKET s, DWORD command, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned, void* overlapped,
             void* completion) {
    // Only synchronous SIO_TCP_INFO is handled, so any overlapped or completion argument is
    // refused.
    if (command != SIO_TCP_INFO || overlapped != nullptr || completion != nullptr) {
        winsock::SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    DWORD version = 0;
    if (in == nullptr || inSize < sizeof version || out == nullptr || outSize < sizeof(TCP_INFO_v0) || returned == nullptr) {
        winsock::SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(&version, in, sizeof version);
    // Only version 0 of the TCP_INFO structure is filled.
    if (version != 0) {
        winsock::SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    winsock::TcpNumbers numbers;
    // winsock::TcpInfo has already set the last error when it fails.
    if (winsock::TcpInfo(s, &numbers) != 0) return SOCKET_ERROR;
    TCP_INFO_v0 info{};
    // The kernel's states in its own order: established 1 to listen 10.
    constexpr TCPSTATE kStates[] = {TCPSTATE_CLOSED,     TCPSTATE_ESTABLISHED, TCPSTATE_SYN_SENT, TCPSTATE_SYN_RCVD,
                                    TCPSTATE_FIN_WAIT_1, TCPSTATE_FIN_WAIT_2,  TCPSTATE_TIME_WAIT, TCPSTATE_CLOSED,
                                    TCPSTATE_CLOSE_WAIT, TCPSTATE_LAST_ACK,    TCPSTATE_LISTEN,    TCPSTATE_CLOSING};
    // The kernel's state indexes the table, and any index past it reads as closed: state 10 gives
    // TCPSTATE_LISTEN, while 12 or more gives TCPSTATE_CLOSED.
    info.State = numbers.state < std::size(kStates) ? kStates[numbers.state] : TCPSTATE_CLOSED;
    info.Mss = numbers.mss;
    info.RttUs = numbers.rttMicroseconds;
    info.MinRttUs = numbers.minRttMicroseconds;
    info.SndWnd = numbers.sendWindow;
    // winsock::TcpInfo reports a receive window of 0 for three seconds after the socket's drop
    // count last rose.
    info.RcvWnd = numbers.receiveWindow;
    info.RcvBuf = numbers.receiveBuffer;
    info.BytesOut = numbers.bytesOut;
    info.BytesIn = numbers.bytesIn;
    std::memcpy(out, &info, sizeof info);
    *returned = sizeof info;
    return 0;
}

// The bytes are swapped unconditionally, so 0x1234 becomes 0x3412; because a swap undoes itself,
// ntohs is the same call.
u_short htons(u_short value) { return static_cast<u_short>(value << 8 | value >> 8); }
u_short ntohs(u_short value) { return htons(value); }
uint32_t htonl(uint32_t value) { return __builtin_bswap32(value); }
uint32_t ntohl(uint32_t value) { return __builtin_bswap32(value); }

uint32_t inet_addr(const char* text) {
    if (text == nullptr) return INADDR_NONE;
    uint32_t parts[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        // Each part must start with a digit, so an empty part as in "1..2.3" fails, as does a
        // sign.
        if (*p < '0' || *p > '9') return INADDR_NONE;
        uint32_t value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p++ - '0');
            // At most three digits and at most 255: "256" fails at its third digit and "0001" at
            // its fourth.
            if (++digits > 3 || value > 255) return INADDR_NONE;
        }
        parts[i] = value;
        // No dot follows the fourth part; after the other three, p steps past the character
        // whether or not it is a dot.
        if (i < 3 && *p++ != '.') return INADDR_NONE;
    }
    if (*p != '\0') return INADDR_NONE;
    return parts[0] | parts[1] << 8 | parts[2] << 16 | parts[3] << 24;
}

hostent* gethostbyname(const char* name) {
    winsock::HostAnswer answer;
    if (name == nullptr || !winsock::LookUpName(name, &answer)) {
        winsock::SetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    return FillHostEntry(answer);
}

hostent* gethostbyaddr(const char* address, int length, int type) {
    winsock::HostAnswer answer;
    uint32_t in = 0;
    // Only a 4-byte AF_INET address is looked up; anything else is WSAEFAULT.
    if (address == nullptr || length != 4 || type != AF_INET) {
        winsock::SetLastError(WSAEFAULT);
        return nullptr;
    }
    // The address is copied into a uint32_t so the caller's bytes need no alignment, and it stays
    // in network order.
    std::memcpy(&in, address, 4);
    if (!winsock::LookUpAddress(in, &answer)) {
        winsock::SetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    return FillHostEntry(answer);
}
