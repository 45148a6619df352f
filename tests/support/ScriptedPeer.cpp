// ScriptedPeer.cpp: the scripted socket peer and the http.server fixture (see the header).
#include "ScriptedPeer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The child is given this process's own environment, so python3 is found through the test's PATH
// and sees the same variables.
extern char** environ;

namespace qztest {
namespace {

// One patience bound for the blocking waits below: socket timeouts, polls for a connection,
// WaitForTest, the server's first line and, doubled, Finish.
const int kWaitMs = kPatienceMs;

// Gives a socket receive and send timeouts of kWaitMs in whole seconds (the millisecond remainder
// is dropped), so a blocking recv or send in a step fails with an error instead of waiting for
// good.
void SetTimeouts(int fd) {
    timeval limit{kWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// After the call the descriptor holds -1, so a later call, or the destructor, closes nothing
// twice.
void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace

// Listens on the loopback at the given port; with port 0 the kernel picks one, and getsockname
// reads it back. On any failure the listener is closed and port_ is not set here, which a test can
// see through port().
ScriptedPeer::ScriptedPeer(int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR lets a fixed port be bound again while an earlier connection on it is still in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        CloseFd(&listenFd_);
        return;
    }
    // Example: bound with port 0 and given 40123 by the kernel, port_ becomes 40123.
    port_ = ntohs(at.sin_port);
}

// Steps then run against this descriptor, which the peer closes in its destructor; there is no
// listener in this case.
ScriptedPeer::ScriptedPeer(Descriptor descriptor) : fd_(descriptor.fd) { SetTimeouts(fd_); }

// Release comes first, so a step parked in WaitForTest moves on, and Finish then gives the steps
// up to twice kWaitMs to end. Only after that are the sockets shut down, the thread joined and the
// descriptors closed; closing before the join could let the thread's descriptor number be reused
// while it still uses it.
ScriptedPeer::~ScriptedPeer() {
    Release();
    Finish();
    // A thread still blocked gives up when its descriptors go.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    CloseFd(&fd_);
    CloseFd(&listenFd_);
}

// fd_ is read when the step runs, not when Do is called, so the code sees the connection an
// earlier Accept or ConnectTo made.
ScriptedPeer& ScriptedPeer::Do(std::function<void(int)> step) {
    steps_.push_back([this, step] { step(fd_); });
    return *this;
}

// Accept step: drops any earlier connection, waits up to kWaitMs for a new one and makes it fd_;
// no connection in time, or a failed accept, marks the peer failed.
ScriptedPeer& ScriptedPeer::Accept() {
    steps_.push_back([this] {
        pollfd waiting{listenFd_, POLLIN, 0};
        CloseFd(&fd_);
        if (poll(&waiting, 1, kWaitMs) != 1) {
            failed_ = true;
            return;
        }
        fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd_ < 0) failed_ = true;
        SetTimeouts(fd_);
    });
    return *this;
}

// ConnectTo step: replaces fd_ with a new connection to the loopback port and records in
// localPort_ the port the kernel chose for this end, so a test can match it with what the other
// side saw.
ScriptedPeer& ScriptedPeer::ConnectTo(int port) {
    steps_.push_back([this, port] {
        CloseFd(&fd_);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        SetTimeouts(fd_);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) failed_ = true;
        socklen_t size = sizeof to;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&to), &size);
        localPort_ = ntohs(to.sin_port);
    });
    return *this;
}

// Sends in pieces of at most `chunk` bytes when chunk is positive, otherwise in one send for the
// rest. Example: 10 bytes with chunk 4 go as sends of 4, 4 and 2, and a shorter send just resumes
// from where it stopped. EINTR retries; an error or a zero-byte send returns false. MSG_NOSIGNAL
// turns a closed peer into an error rather than SIGPIPE.
bool ScriptedPeer::WriteAll(int fd, const char* bytes, size_t size, int chunk) {
    size_t done = 0;
    while (done < size) {
        size_t piece = size - done;
        if (chunk > 0 && piece > static_cast<size_t>(chunk)) piece = static_cast<size_t>(chunk);
        const ssize_t put = ::send(fd, bytes + done, piece, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Loops recv until all `bytes` arrived; false on an error, on the receive timeout or on an orderly
// end before the count, so a short stream never passes for a whole one. Zero bytes returns true at
// once.
bool ScriptedPeer::ReadExactly(int fd, char* out, int64_t bytes) {
    int64_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::recv(fd, out + done, static_cast<size_t>(bytes - done), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// The bytes are captured by value, so the caller's string may be gone before the step runs.
ScriptedPeer& ScriptedPeer::Send(const std::string& bytes, int chunk) {
    steps_.push_back([this, bytes, chunk] {
        if (!WriteAll(fd_, bytes.data(), bytes.size(), chunk)) failed_ = true;
    });
    return *this;
}

// Frames are a 4-byte little-endian length, then the payload. Example: a 300-byte payload (0x012C)
// gets the header bytes 2C 01 00 00.
ScriptedPeer& ScriptedPeer::SendFrame(const std::string& payload) {
    std::string frame(4, '\0');
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(length >> (8 * i));
    return Send(frame + payload);
}

// The bytes are appended even when the read came up short; the unread tail then stays zero bytes
// and failed_ records the shortfall.
ScriptedPeer& ScriptedPeer::Read(int bytes) {
    steps_.push_back([this, bytes] {
        std::string got(static_cast<size_t>(bytes), '\0');
        if (!ReadExactly(fd_, got.data(), bytes)) failed_ = true;
        // received_ is shared with the test thread through Received and ReceivedSize, hence the
        // lock.
        std::lock_guard<std::mutex> hold(lock_);
        received_ += got;
    });
    return *this;
}

// Appends everything until the other side ends the stream; recv returning 0 is that end, not a
// failure, while an error or the receive timeout marks the peer failed.
ScriptedPeer& ScriptedPeer::ReadToEnd() {
    steps_.push_back([this] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got < 0) failed_ = true;
                return;
            }
            std::lock_guard<std::mutex> hold(lock_);
            received_.append(buffer, static_cast<size_t>(got));
        }
    });
    return *this;
}

// Reads framed messages until `bytes` payload bytes came in, records them, and sends the same
// bytes back framed in `frame`-sized messages, so incoming boundaries are not kept. Example: frame
// 1000, bytes 1200, two incoming messages of 600: after the first nothing goes back; after the
// second a 1000-byte frame goes, and since all bytes are in, the 200-byte tail follows as a
// shorter frame.
ScriptedPeer& ScriptedPeer::EchoFrames(int64_t bytes, int frame) {
    steps_.push_back([this, bytes, frame] {
        std::string pending;
        int64_t taken = 0;
        while (taken < bytes) {
            unsigned char header[4];
            if (!ReadExactly(fd_, reinterpret_cast<char*>(header), 4)) {
                failed_ = true;
                return;
            }
            // The top byte is widened to uint32 before the 24-bit shift so the shift cannot
            // overflow int.
            const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
            std::string payload(length, '\0');
            if (!ReadExactly(fd_, payload.data(), length)) {
                failed_ = true;
                return;
            }
            taken += length;
            pending += payload;
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += payload;
            }
            // Whole frames of our own size go back; the tail waits for more or the end.
            size_t at = 0;
            // The second test only holds once every expected byte is in; it flushes the remainder
            // so nothing is held back at the end.
            while (pending.size() - at >= static_cast<size_t>(frame) || (taken >= bytes && at < pending.size())) {
                const size_t n = std::min(pending.size() - at, static_cast<size_t>(frame));
                std::string out(4, '\0');
                for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(n >> (8 * i));
                out.append(pending, at, n);
                if (!WriteAll(fd_, out.data(), out.size(), 0)) {
                    failed_ = true;
                    return;
                }
                at += n;
            }
            // Sent bytes are dropped only after the loop, so `at` stays an index into an unchanged
            // string while frames go out.
            pending.erase(0, at);
        }
    });
    return *this;
}

// Writes the deterministic stream's bytes for positions at..at+size-1, so a receiver can check any
// slice by its offset in the whole transfer.
void FillStream(char* out, int64_t at, int size) {
    for (int i = 0; i < size; ++i) out[i] = StreamByte(at + i);
}

// A linear congruential step per byte, taking bits 16 to 23 of the new seed; the same seed and
// size always give the same bytes.
std::string SeededBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    char* out = bytes.data();
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Like ReadToEnd but frame by frame: a header that cannot be read counts as the end, while a frame
// cut off inside its payload marks the peer failed. The payload buffer is reused across frames.
ScriptedPeer& ScriptedPeer::ReadFramesToEnd() {
    steps_.push_back([this] {
        std::string payload;
        for (;;) {
            unsigned char header[4];
            if (!ReadExactly(fd_, reinterpret_cast<char*>(header), 4)) return;  // the end
            const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
            payload.resize(length);
            if (!ReadExactly(fd_, payload.data(), length)) {
                failed_ = true;
                return;
            }
            std::lock_guard<std::mutex> hold(lock_);
            received_ += payload;
        }
    });
    return *this;
}

// Sends stream-filled frames as fast as the socket takes them, until `ms` passes or the next
// message would take the total past `most`; the first message has `first` payload bytes, every
// later one `message`. Example: first 10, message 100, most 250: messages of 10, 100 and 100 go,
// the next would reach 310, so floodSent_ ends at 210.
ScriptedPeer& ScriptedPeer::Flood(int ms, int64_t most, int first, int message) {
    steps_.push_back([this, ms, most, first, message] {
        const int64_t deadline = RealMilliseconds() + ms;
        std::string frame;
        int64_t at = 0;
        bool timeUp = false;
        for (int size = first; at + size <= most && !timeUp; size = message) {
            frame.resize(4 + static_cast<size_t>(size));
            for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
            // The payload continues the stream at `at`, the payload bytes already sent; headers
            // are not counted.
            FillStream(frame.data() + 4, at, size);
            size_t done = 0;
            while (done < frame.size()) {
                const int64_t left = deadline - RealMilliseconds();
                pollfd room{fd_, POLLOUT, 0};
                // Each poll is bounded by the time left, so a full send buffer cannot carry the
                // flood past its deadline.
                if (left <= 0 || poll(&room, 1, static_cast<int>(left)) != 1) {
                    timeUp = true;
                    break;
                }
                const ssize_t put = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (put <= 0) {
                    failed_ = true;
                    return;
                }
                done += static_cast<size_t>(put);
            }
            // A message cut short by the time stays whole on the wire: the rest goes, blocking.
            if (timeUp && done > 0 && done < frame.size() && !WriteAll(fd_, frame.data() + done, frame.size() - done, 0)) {
                failed_ = true;
                return;
            }
            // A message that got no byte out before the deadline is not counted; one that started
            // was completed just above, so floodSent_ counts whole messages.
            if (done > 0) at += size;
        }
        std::lock_guard<std::mutex> hold(lock_);
        floodSent_ = at;
    });
    return *this;
}

// Announces `announced` bytes in the header but sends only `bytes` stream bytes, in 64 KiB pieces,
// leaving the message open. With until 0 each poll waits kWaitMs and a stall fails the step; with
// a deadline, only a stall past it fails. Example: bytes 100 KiB go as 65536 then 36864 after the
// header.
ScriptedPeer& ScriptedPeer::SendMessageStart(int64_t announced, int64_t bytes, int64_t until) {
    steps_.push_back([this, announced, bytes, until] {
        constexpr int kPiece = 64 << 10;
        std::string piece(4, '\0');
        for (int i = 0; i < 4; ++i) piece[static_cast<size_t>(i)] = static_cast<char>(announced >> (8 * i));
        for (int64_t at = 0;;) {
            size_t done = 0;
            while (done < piece.size()) {
                pollfd room{fd_, POLLOUT, 0};
                const int64_t left = until == 0 ? kWaitMs : until - RealMilliseconds();
                if (left <= 0 || poll(&room, 1, static_cast<int>(std::min<int64_t>(left, kWaitMs))) != 1) {
                    // Before the deadline a poll that timed out is simply tried again.
                    if (until != 0 && left > 0) continue;
                    failed_ = true;
                    return;
                }
                const ssize_t put = ::send(fd_, piece.data() + done, piece.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (put <= 0) {
                    failed_ = true;
                    return;
                }
                done += static_cast<size_t>(put);
            }
            // Checked after each send, so with bytes 0 only the header goes.
            if (at == bytes) return;
            piece.resize(static_cast<size_t>(std::min<int64_t>(kPiece, bytes - at)));
            FillStream(piece.data(), at, static_cast<int>(piece.size()));
            at += static_cast<int64_t>(piece.size());
        }
    });
    return *this;
}

// Finds which of `peers` slow peers sent a message by its first 8-byte word, then compares every
// whole word with PeerWord. Returns the peer or -1 (also for messages under 8 bytes); *wrongAt
// gets the byte offset of the first differing word, 0 for an unknown sender, -1 when all match. A
// trailing part shorter than a word is not compared.
int SlowPeers::CheckMessage(const void* bytes, int size, int peers, int64_t* wrongAt) {
    const auto* at = static_cast<const char*>(bytes);
    // memcpy lets a word start at any byte address of the message.
    auto word = [at](int64_t w) {
        uint64_t value;
        std::memcpy(&value, at + 8 * w, sizeof value);
        return value;
    };
    int peer = -1;
    for (int p = 0; p < peers && size >= 8; ++p)
        if (word(0) == PeerWord(p, 0)) peer = p;
    *wrongAt = peer == -1 ? 0 : -1;
    for (int64_t w = 0; peer != -1 && w < size / 8; ++w) {
        if (word(w) != PeerWord(peer, w)) {
            *wrongAt = 8 * w;
            break;
        }
    }
    return peer;
}

// One thread per peer, all started here, each sending one message; deadline_ is an absolute
// RealMilliseconds time after which Live turns false. [=, this] copies the loop index into each
// thread.
SlowPeers::SlowPeers(int port, int count, int size, int pauseMicroseconds, int64_t deadline) : deadline_(deadline) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([=, this] { Run(port, i, size, pauseMicroseconds); });
}

// stop_ is set under the lock, so each thread's Live turns false; a sender waiting in Put leaves
// within one 100 ms poll, then all are joined.
SlowPeers::~SlowPeers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    for (std::thread& thread : threads_) thread.join();
}

int SlowPeers::failures() const {
    std::lock_guard<std::mutex> hold(lock_);
    return failures_;
}

// Senders and idle connections both ask this to know when to give up.
bool SlowPeers::Live() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !stop_ && RealMilliseconds() < deadline_;
}

// Non-blocking sends paced by 100 ms polls; while the reader does not drain, it keeps waiting as
// long as Live holds, so a slow reader is borne until the deadline rather than kWaitMs.
bool SlowPeers::Put(int fd, const char* bytes, size_t size) const {
    for (size_t done = 0; done < size;) {
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, 100) != 1) {
            if (!Live()) return false;
            continue;
        }
        const ssize_t put = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Each peer sends one framed message of `size` bytes built from PeerWord, in 64 KiB pieces with a
// pause after each, then keeps the connection open until Live ends. Example: size 150000 goes as
// 65536, 65536 and 18928 bytes. A failed connect or send adds one to failures_.
void SlowPeers::Run(int port, int peer, int size, int pauseMicroseconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    char header[4];
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(size >> (8 * i));
    sent = sent && Put(fd, header, sizeof header);
    constexpr int kPiece = 64 << 10;
    std::vector<uint64_t> piece(kPiece / 8);
    for (int at = 0; sent && at < size; at += kPiece) {
        const int bytes = std::min(kPiece, size - at);
        // Word index at/8 + w makes each word depend only on its position in the whole message,
        // which is what CheckMessage compares.
        for (int w = 0; w < bytes / 8; ++w) piece[static_cast<size_t>(w)] = PeerWord(peer, at / 8 + w);
        sent = Put(fd, reinterpret_cast<const char*>(piece.data()), static_cast<size_t>(bytes));
        if (pauseMicroseconds > 0) usleep(static_cast<useconds_t>(pauseMicroseconds));
    }
    if (!sent) {
        std::lock_guard<std::mutex> hold(lock_);
        ++failures_;
    }
    while (Live()) usleep(2000);
    ::close(fd);
}

// The progress count last stored by Flood, Trickle or Pace, read under the lock while that step
// may still update it.
int64_t ScriptedPeer::FloodSent() {
    std::lock_guard<std::mutex> hold(lock_);
    return floodSent_;
}

// Sends `bytes` in pieces of at most `piece`, pausing after each, until all went, *stop turns true
// or `until` passes. Sends block, so a full buffer waits up to the send timeout; a send error just
// ends the step without marking failure.
ScriptedPeer& ScriptedPeer::Trickle(const std::string& bytes, int piece, int pauseMicroseconds,
                                    const std::atomic<bool>* stop, int64_t until) {
    steps_.push_back([this, bytes, piece, pauseMicroseconds, stop, until] {
        for (size_t at = 0; at < bytes.size() && !*stop && RealMilliseconds() < until;) {
            const size_t size = std::min(bytes.size() - at, static_cast<size_t>(piece));
            const ssize_t put = ::send(fd_, bytes.data() + at, size, MSG_NOSIGNAL);
            if (put <= 0) return;
            at += static_cast<size_t>(put);
            {
                std::lock_guard<std::mutex> hold(lock_);
                floodSent_ = static_cast<int64_t>(at);
            }
            usleep(static_cast<useconds_t>(pauseMicroseconds));
        }
    });
    return *this;
}

// Piece k is due at start + k x interval, measured from the step's start, so a late piece does not
// shift the later ones: with 1000 µs, piece 3 is due 3 ms after the start even if piece 2 was
// late. `source` fills each piece from its offset, and floodSent_ follows the bytes sent.
ScriptedPeer& ScriptedPeer::Pace(PaceSource source, int64_t total, int piece, int intervalMicroseconds,
                                 const std::atomic<bool>* stop, int64_t until) {
    steps_.push_back([this, source, total, piece, intervalMicroseconds, stop, until] {
        // A microsecond clock of its own, as RealMilliseconds is too coarse for sub-millisecond
        // intervals.
        auto microseconds = [] {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
        };
        auto over = [&] { return *stop || RealMilliseconds() >= until; };
        const int64_t start = microseconds();
        std::string bytes;
        int64_t at = 0;
        for (int64_t k = 0; at < total; ++k) {
            for (int64_t wait; (wait = start + k * intervalMicroseconds - microseconds()) > 0;) {
                if (over()) return;
                // Sleeps at most 10 ms at a time, so the stop flag and deadline are checked while
                // waiting for a distant slot.
                usleep(static_cast<useconds_t>(std::min<int64_t>(wait, 10'000)));
            }
            bytes.resize(static_cast<size_t>(std::min<int64_t>(piece, total - at)));
            source(bytes.data(), at, static_cast<int>(bytes.size()));
            for (size_t done = 0; done < bytes.size();) {
                if (over()) return;
                // Short polls, so the stop and the time are looked at while TCP holds it back.
                pollfd room{fd_, POLLOUT, 0};
                if (poll(&room, 1, 10) != 1) continue;
                const ssize_t put = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (put <= 0) {
                    failed_ = true;
                    return;
                }
                done += static_cast<size_t>(put);
                at += put;
                std::lock_guard<std::mutex> hold(lock_);
                floodSent_ = at;
            }
        }
    });
    return *this;
}

// The string is copied once into a shared_ptr held by the source, so it outlives this call and
// copies of the function share it.
ScriptedPeer& ScriptedPeer::Pace(const std::string& bytes, int piece, int intervalMicroseconds,
                                 const std::atomic<bool>* stop, int64_t until) {
    auto held = std::make_shared<const std::string>(bytes);
    return Pace([held](char* out, int64_t at, int size) { std::memcpy(out, held->data() + at, static_cast<size_t>(size)); },
                static_cast<int64_t>(bytes.size()), piece, intervalMicroseconds, stop, until);
}

// Parks the steps until the test calls Release, or kWaitMs passes. released_ is reset after, so
// each WaitForTest uses up one Release; a Release made before the step runs is kept for it.
ScriptedPeer& ScriptedPeer::WaitForTest() {
    steps_.push_back([this] {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [this] { return released_; });
        released_ = false;
    });
    return *this;
}

// Shutdown for writing sends the end of stream while fd_ stays open for reading, e.g. for a later
// ReadToEnd.
ScriptedPeer& ScriptedPeer::HalfClose() {
    steps_.push_back([this] { shutdown(fd_, SHUT_WR); });
    return *this;
}

ScriptedPeer& ScriptedPeer::Close() {
    steps_.push_back([this] { CloseFd(&fd_); });
    return *this;
}

// Linger on with zero time makes close discard unsent data and send a reset instead of the orderly
// end.
ScriptedPeer& ScriptedPeer::Reset() {
    steps_.push_back([this] {
        linger now{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        CloseFd(&fd_);
    });
    return *this;
}

// Answers one request, optionally holds the connection until Release, then closes it.
ScriptedPeer& ScriptedPeer::ServeHttp(const std::string& response, int chunk, bool keepOpen) {
    AnswerHttp(response, chunk);
    if (keepOpen) WaitForTest();
    return Close();
}

// Queues an Accept, then a step that reads the request head byte by byte, so nothing past it is
// taken, then exactly the announced body; the whole request goes to requests_ before the canned
// response is written, optionally in chunks.
ScriptedPeer& ScriptedPeer::AnswerHttp(const std::string& response, int chunk) {
    Accept();
    steps_.push_back([this, response, chunk] {
        // The request: up to the empty line (either line end), then its announced body.
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
            if (::recv(fd_, &c, 1, 0) != 1) {
                failed_ = true;
                break;
            }
            request += c;
        }
        // Only this exact spelling with one space is found; without it no body is read. The 16
        // skips the header name, and a negative length reads nothing.
        const size_t key = request.find("Content-Length: ");
        if (key != std::string::npos) {
            const long body = std::strtol(request.c_str() + key + 16, nullptr, 10);
            std::string bytes(static_cast<size_t>(body > 0 ? body : 0), '\0');
            if (!ReadExactly(fd_, bytes.data(), static_cast<int64_t>(bytes.size()))) failed_ = true;
            request += bytes;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        if (!WriteAll(fd_, response.data(), response.size(), chunk)) failed_ = true;
    });
    return *this;
}

// Queue every step before Start: Run walks steps_ on the new thread.
void ScriptedPeer::Start() { thread_ = std::thread([this] { Run(); }); }

// Steps run in order and a failed one does not stop the rest; failed_ only records it. done_ then
// wakes Finish.
void ScriptedPeer::Run() {
    for (auto& step : steps_) step();
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
    changed_.notify_all();
}

void ScriptedPeer::Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
}

// True when the steps ended within twice kWaitMs, or when nothing was started; on false the thread
// may still be running.
bool ScriptedPeer::Finish() {
    if (!thread_.joinable()) return true;
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(2 * kWaitMs), [this] { return done_; });
}

// Returns a copy, so the test can read it while steps keep appending.
std::string ScriptedPeer::Received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

size_t ScriptedPeer::ReceivedSize() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_.size();
}

std::vector<std::string> ScriptedPeer::Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

// ---- http.server ------------------------------------------------------------------------------

namespace {

// http.server with a handler of ours: the folder's files as the module serves them, and
//   POST (any path)  reads the announced body and answers "<bytes read> <crc32 in hex>";
//   GET /reset/N     answers 200 without a length, N bytes of 'r', then a reset.
constexpr char kHttpServerScript[] = R"(
import functools, http.server, os, socket, struct, sys, zlib

class Handler(http.server.SimpleHTTPRequestHandler):
    def do_POST(self):
        left = int(self.headers.get('Content-Length', '0'))
        total, crc = 0, 0
        while left > 0:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                break
            total += len(piece)
            left -= len(piece)
            crc = zlib.crc32(piece, crc)
        answer = ('%d %08x' % (total, crc)).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def do_GET(self):
        if not self.path.startswith('/reset/'):
            return super().do_GET()
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b'r' * int(self.path[7:]))
        self.wfile.flush()
        # A close with linger 0 sends a reset, never the orderly end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        os.close(self.connection.detach())

handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
server.daemon_threads = True
print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
server.serve_forever()
)";

}  // namespace

// Uses the built-in script; the other constructor takes any script that prints the same "port N"
// line.
HttpServerProcess::HttpServerProcess(const std::string& folder) : HttpServerProcess(folder, kHttpServerScript) {}

HttpServerProcess::HttpServerProcess(const std::string& folder, const char* script) {
    // Its first line comes through a pipe; its request log goes to an unlinked file for the
    // whole run (a closed pipe there would make each request fail on its log line).
    int out[2];
    // mkstemp makes and opens a unique file from the X's; unlinking it at once keeps it readable
    // through errorFile with nothing left on disk.
    char errorPath[] = "/tmp/qz-httpserver-XXXXXX";
    const int errorFile = mkstemp(errorPath);
    if (errorFile < 0 || pipe2(out, O_CLOEXEC) != 0) {
        error_ = "no pipe or file for http.server";
        return;
    }
    unlink(errorPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
    // -u keeps output unbuffered; after -c the folder arrives as sys.argv[1].
    const char* argv[] = {"python3", "-u", "-c", script, folder.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        error_ = std::string("python3 could not be started: ") + std::strerror(spawned);
        ::close(out[0]);
        ::close(errorFile);
        return;
    }
    pid_ = pid;
    // "Serving HTTP on 127.0.0.1 port N ...", in time.
    std::string line;
    // Reads until the first newline or kPatienceMs, polling 100 ms at a time; a read of 0 or less
    // ends it early.
    const int64_t deadline = RealMilliseconds() + kPatienceMs;
    while (line.find('\n') == std::string::npos && RealMilliseconds() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    const size_t at = line.find(" port ");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
    // error_ gets the line read plus up to 2047 bytes of the child's standard error, read with
    // pread from offset 0 because the unlinked file is reachable only through this descriptor and
    // its offset was moved by the child's writes.
    if (port_ <= 0) {
        char errors[2048] = {};
        const ssize_t got = pread(errorFile, errors, sizeof errors - 1, 0);
        error_ = "http.server did not start: " + line + (got > 0 ? std::string(errors, static_cast<size_t>(got)) : "");
    }
    ::close(errorFile);
}

// Nothing to end when the spawn failed; otherwise SIGTERM, then waitpid so no zombie is left.
HttpServerProcess::~HttpServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// A baseline on plain POSIX sockets: a writer thread sends 'p' frames of `message` bytes while
// this thread accepts and reads header and payload per frame; true only when every frame arrived.
// Counts round up: total 10 with message 4 means 3 frames, 12 bytes.
bool PosixFramedLoopback(int64_t total, int message) {
    ScriptedPeer listener;
    const int port = listener.port();
    int reader = -1;
    std::thread writer([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            std::string frame(4 + static_cast<size_t>(message), 'p');
            for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(message >> (8 * i));
            for (int64_t sent = 0; sent < total; sent += message) {
                size_t done = 0;
                while (done < frame.size()) {
                    const ssize_t put = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
                    if (put <= 0) break;
                    done += static_cast<size_t>(put);
                }
            }
        }
        ::close(fd);
    });
    pollfd waiting{listener.listenFd_, POLLIN, 0};
    // With no connection in time reader stays -1, ok is false, and the writer is still joined.
    if (poll(&waiting, 1, kWaitMs) == 1) reader = accept4(listener.listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    int64_t got = 0;
    std::vector<char> buffer(static_cast<size_t>(message) + 4);
    bool ok = reader >= 0;
    while (ok && got < total) {
        // The header, then the payload, as a framed receiver takes them.
        char header[4];
        ok = listener.ReadExactly(reader, header, 4) && listener.ReadExactly(reader, buffer.data(), message);
        got += message;
    }
    writer.join();
    if (reader >= 0) ::close(reader);
    return ok;
}

// Forks a child that connects to the loopback port, optionally waits for a go byte, and sends
// `message`-byte frames until `total` is reached, stream bytes when `stream` is set, else 'p'. Its
// exit code tells the outcome: 2 no connection, 4 no go byte, 3 a failed send, 0 done.
StreamProcess::StreamProcess(int port, int64_t total, int message, bool stream, bool waitForGo) {
    // Everything the child needs is made before the fork: after it, in a process whose
    // other threads are gone, the child only makes system calls.
    std::vector<char> frame(4 + static_cast<size_t>(message), 'p');
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(message >> (8 * i));
    // fork gives the parent the child's pid, or -1 on failure, after which Finish returns false
    // and the destructor does nothing; the child gets 0.
    const pid_t pid = fork();
    if (pid != 0) {
        pid_ = pid;
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The send timeout is set before connect, the receive timeout before waiting for the go byte,
    // so neither wait is unbounded.
    timeval limit{kWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(2);
    char go = 0;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (waitForGo && ::recv(fd, &go, 1, 0) != 1) _exit(4);
    for (int64_t at = 0; at < total; at += message) {
        if (stream)
            for (int i = 0; i < message; ++i) frame[4 + static_cast<size_t>(i)] = StreamByte(at + i);
        size_t done = 0;
        while (done < frame.size()) {
            const ssize_t put = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) _exit(3);
            done += static_cast<size_t>(put);
        }
    }
    ::close(fd);
    // _exit skips the atexit handlers and static destructors, which belong to the test's own copy
    // of the program.
    _exit(0);
}

// SIGKILL ends a child still sending and waitpid reaps it; Finish sets pid_ to -1 so a reaped
// child is not signalled.
StreamProcess::~StreamProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// Polls waitpid without blocking every millisecond for up to kWaitMs; true only for a normal exit
// with code 0.
bool StreamProcess::Finish() {
    if (pid_ <= 0) return false;
    const int64_t deadline = RealMilliseconds() + kWaitMs;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 || RealMilliseconds() > deadline) return false;
        usleep(1000);
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// sin_port is left 0, so the kernel picks the port; port_ is set only when every call succeeded.
PosixFramedReceiver::PosixFramedReceiver() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return;
    port_ = ntohs(at.sin_port);
}

PosixFramedReceiver::~PosixFramedReceiver() {
    CloseFd(&fd_);
    CloseFd(&listenFd_);
}

bool PosixFramedReceiver::Accept() {
    pollfd waiting{listenFd_, POLLIN, 0};
    if (poll(&waiting, 1, kWaitMs) != 1) return false;
    fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return false;
    SetTimeouts(fd_);
    return true;
}

// The one byte a StreamProcess started with waitForGo waits for before it sends.
bool PosixFramedReceiver::Go() { return ::send(fd_, "g", 1, MSG_NOSIGNAL) == 1; }

// Reads frames until their payloads add up to `total`, discarding the contents; the buffer grows
// to the largest frame seen and is reused.
bool PosixFramedReceiver::Read(int64_t total) {
    std::vector<char> payload;
    auto exactly = [&](char* out, size_t bytes) {
        for (size_t done = 0; done < bytes;) {
            const ssize_t got = ::recv(fd_, out + done, bytes - done, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    };
    for (int64_t got = 0; got < total;) {
        unsigned char header[4];
        if (!exactly(reinterpret_cast<char*>(header), 4)) return false;
        const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
        if (payload.size() < length) payload.resize(length);
        if (!exactly(payload.data(), length)) return false;
        got += length;
    }
    return true;
}

// Monotonic, so wall-clock changes cannot move deadlines; its origin is unspecified, so only
// differences mean anything.
int64_t RealMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Reports the hard limit (1 << 30 when unlimited) and raises the soft limit to `wanted` if below
// it; false when the hard limit is lower or setrlimit fails. Example: soft 1024, hard 4096, wanted
// 2000: the soft limit becomes 2000.
bool RaiseDescriptorLimit(int wanted, int* hardLimit) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    *hardLimit = limit.rlim_max == RLIM_INFINITY ? 1 << 30 : static_cast<int>(limit.rlim_max);
    if (limit.rlim_cur >= static_cast<rlim_t>(wanted)) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(wanted)) return false;
    limit.rlim_cur = static_cast<rlim_t>(wanted);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Counts the entries of /proc/self/fd, skipping "." and ".."; -1 when that folder cannot be
// opened.
int CountOpenDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    return count - 1;  // the folder's own
}

}  // namespace qztest
