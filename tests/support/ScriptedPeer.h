// ScriptedPeer.h: the far end of a test's connection: a thread with blocking POSIX
// sockets on 127.0.0.1 that plays a script of steps (accept, send in chunks, read, echo
// frames, wait for the test, half-close, close, reset), or serves HTTP responses while
// recording each request. Every blocking call gives up after kPatienceMs, so a failing
// test ends. Never includes winsock.h (the library's sockets are not POSIX names).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestTime.h"

namespace qztest {

// How long a test waits for another thread or process before it calls that a failure.
// Only a failing test waits it out, and a loaded two-core machine can starve a peer's
// thread or a starting python3 for many seconds, so it is generous, and scaled as every
// limit is (see TestTime.h).
inline const int kPatienceMs = static_cast<int>(ScaledLimit(30'000));

bool PosixFramedLoopback(int64_t total, int message);

// The byte at offset `at` of a test stream: the same in every thread and process, and
// different at the same place of neighbouring 64 KiB pieces, so a lost, repeated or
// reordered piece shows.
inline char StreamByte(int64_t at) {
    return static_cast<char>((at ^ (at >> 9) * 13 ^ (at >> 17) * 101) & 0xFF);
}
void FillStream(char* out, int64_t at, int size);
// `size` bytes of a seeded sequence: each seed gives its own, so a message from the wrong
// peer, or the right one's cut or shifted, shows. Compiled here with the build's
// optimisation: checking megabytes with it is most of a network test's own work.
std::string SeededBytes(size_t size, uint32_t seed);
// Whether `size` bytes are the stream's from `at`, by a sample: their first and last 4 KiB
// and every 4093rd byte between. Cheap enough for a caller that checks hundreds of
// megabytes under the sanitizers and still keeps up with its peers.
inline bool StreamSampleMatches(const char* bytes, int64_t size, int64_t at) {
    for (int64_t i = 0; i < size && i < 4096; ++i)
        if (bytes[i] != StreamByte(at + i) || bytes[size - 1 - i] != StreamByte(at + size - 1 - i)) return false;
    for (int64_t i = 4096; i < size; i += 4093)
        if (bytes[i] != StreamByte(at + i)) return false;
    return true;
}

class ScriptedPeer {
public:
    // Listens on 127.0.0.1 at the port (0: one the system picks). The script starts with
    // Start().
    explicit ScriptedPeer(int port = 0);
    // A peer on a descriptor the test already holds (a paired connect's end), which it
    // then owns.
    struct Descriptor {
        int fd;
    };
    explicit ScriptedPeer(Descriptor descriptor);
    ~ScriptedPeer();  // closes everything and joins the thread
    ScriptedPeer(ScriptedPeer&&) = delete;

    int port() const { return port_; }  // 0 when it listens on nothing

    // ---- script steps, played in order on the peer's thread ----
    ScriptedPeer& Accept();                     // the next connection becomes the current one
    ScriptedPeer& ConnectTo(int port);          // a connection to 127.0.0.1:port
    ScriptedPeer& Send(const std::string& bytes, int chunk = 0);  // in writes of chunk bytes (0: one)
    ScriptedPeer& SendFrame(const std::string& payload);          // 4-byte little-endian length first
    ScriptedPeer& Read(int bytes);              // exactly that many bytes into Received()
    ScriptedPeer& ReadToEnd();                  // until the library closes
    // Reads frames until `bytes` payload bytes arrived and sends them back in frames of
    // at most `frame` payload bytes, so boundaries differ from the sender's.
    ScriptedPeer& EchoFrames(int64_t bytes, int frame);
    // Reads frames until the library closes; their payloads go into Received().
    ScriptedPeer& ReadFramesToEnd();
    // Sends framed messages of the stream's bytes (StreamByte) as fast as the socket takes
    // them, for `ms` milliseconds or until `most` payload bytes went: first one message of
    // `first` bytes, then messages of `message` bytes. Writes that would block wait for
    // room until the time is up. FloodSent() is the payload that went out.
    ScriptedPeer& Flood(int ms, int64_t most, int first, int message);
    // Sends a header announcing `announced` payload bytes, then the first `bytes` of the
    // stream, in pieces as fast as the socket takes them: a message cut short, for a
    // receiver that must hold it unfinished. It waits for room until `until` (real
    // milliseconds, the test's own deadline, so it waits as long as the test does), or,
    // when that is 0, gives up after kPatienceMs without room.
    ScriptedPeer& SendMessageStart(int64_t announced, int64_t bytes, int64_t until = 0);
    // Sends `bytes` in pieces of `piece` bytes, pausing after each, until all went, *stop is
    // set or `until` (real milliseconds) has passed; FloodSent() counts what went.
    ScriptedPeer& Trickle(const std::string& bytes, int piece, int pauseMicroseconds, const std::atomic<bool>* stop,
                          int64_t until);
    // Sends `total` bytes, which `source` writes (the bytes from offset `at` on, `size` of
    // them), `piece` bytes every `intervalMicroseconds` on a schedule kept from the step's
    // start: a steady rate, or bursts when the pieces are large and far apart. Pieces the
    // receiver held back go as soon as it takes them, so the rate holds on average. It
    // stops once all went, *stop is set or `until` (real milliseconds) has passed, waiting
    // for room no longer; FloodSent() counts what went.
    using PaceSource = std::function<void(char* out, int64_t at, int size)>;
    ScriptedPeer& Pace(PaceSource source, int64_t total, int piece, int intervalMicroseconds, const std::atomic<bool>* stop,
                       int64_t until);
    // Pace over bytes the test holds.
    ScriptedPeer& Pace(const std::string& bytes, int piece, int intervalMicroseconds, const std::atomic<bool>* stop,
                       int64_t until);
    ScriptedPeer& WaitForTest();                // until the test calls Release()
    ScriptedPeer& HalfClose();                  // shutdown of the sending side
    ScriptedPeer& Close();
    ScriptedPeer& Reset();                      // SO_LINGER 0: the close sends a reset
    // HTTP: for each response, accepts a connection, records the request (its header,
    // and a body of the "Content-Length:" it announces), sends the response in chunks and
    // closes, unless `keepOpen` (then it waits for the test before closing).
    ScriptedPeer& ServeHttp(const std::string& response, int chunk = 0, bool keepOpen = false);
    // ServeHttp without the close: the script goes on on the same connection.
    ScriptedPeer& AnswerHttp(const std::string& response, int chunk = 0);
    ScriptedPeer& Do(std::function<void(int fd)> step);  // any step on the current connection

    void Start();
    void Release();  // lets a WaitForTest step go on
    // Waits (bounded) for the script to end; false when it timed out.
    bool Finish();

    std::string Received();                     // bytes Read, ReadToEnd and EchoFrames took
    size_t ReceivedSize();                      // their count so far, for a test that waits on it
    std::vector<std::string> Requests();        // ServeHttp's recorded requests
    int64_t FloodSent();
    int LocalPort() const { return localPort_; }  // of ConnectTo's connection
    bool Failed() const { return failed_; }     // a step found a closed or broken connection

private:
    friend bool PosixFramedLoopback(int64_t total, int message);
    void Run();
    bool ReadExactly(int fd, char* out, int64_t bytes);
    bool WriteAll(int fd, const char* bytes, size_t size, int chunk);

    int listenFd_ = -1;
    int fd_ = -1;
    int port_ = 0;
    int localPort_ = 0;
    std::vector<std::function<void()>> steps_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool released_ = false;
    bool done_ = false;
    bool failed_ = false;
    std::string received_;
    std::vector<std::string> requests_;
    int64_t floodSent_ = 0;
};

// A child process, forked, that connects to 127.0.0.1 at the port and writes `total`
// payload bytes of the stream (StreamByte) in framed messages of `message` bytes with a
// blocking socket, as fast as it takes them, then closes. Unless `stream`, every payload
// is the same bytes, made once. With `waitForGo` it sends nothing before a byte comes.
class StreamProcess {
public:
    StreamProcess(int port, int64_t total, int message, bool stream = true, bool waitForGo = false);
    ~StreamProcess();  // kills the child if it still runs
    bool started() const { return pid_ > 0; }
    // Waits (bounded) for the child's end; true when it sent everything.
    bool Finish();

private:
    int pid_ = -1;
};

// Slow peers on threads of the test, each a plain socket connected to 127.0.0.1 at the
// port that sends one framed message of `size` bytes (a multiple of 8) in 64 KiB pieces,
// pausing after each. Every 8-byte word of a payload tells its peer and its place
// (PeerWord). A peer waits for room until `deadline` (RealMilliseconds; the test's own,
// so it waits as long as the test does), keeps its connection open once all is sent, and
// stops when the object goes.
class SlowPeers {
public:
    static uint64_t PeerWord(int peer, int64_t word) {
        return (static_cast<uint64_t>(peer) << 40 | static_cast<uint64_t>(word)) * 0x9E3779B97F4A7C15ull;
    }
    // The peer whose message `bytes` is, by its first word, or -1; *wrongAt gets the offset
    // of the first word out of its place (-1: every word is in its place).
    static int CheckMessage(const void* bytes, int size, int peers, int64_t* wrongAt);
    SlowPeers(int port, int count, int size, int pauseMicroseconds, int64_t deadline);
    ~SlowPeers();
    SlowPeers(SlowPeers&&) = delete;
    int failures() const;  // peers that could not connect or send all of their message

private:
    bool Live() const;
    bool Put(int fd, const char* bytes, size_t size) const;
    void Run(int port, int peer, int size, int pauseMicroseconds);

    const int64_t deadline_;
    mutable std::mutex lock_;
    bool stop_ = false;
    int failures_ = 0;
    std::vector<std::thread> threads_;
};

// python3's http.server over a folder, on 127.0.0.1 at a port the kernel picks, with a
// handler of ours besides the files: a POST is answered "<bytes> <crc32 hex>" of its body,
// and GET /reset/N sends N bytes without a length and then resets the connection.
class HttpServerProcess {
public:
    explicit HttpServerProcess(const std::string& folder);
    // A server of the test's own: a python3 script that gets the folder as its argument,
    // listens on 127.0.0.1 and prints "Serving HTTP on 127.0.0.1 port N" once it does.
    HttpServerProcess(const std::string& folder, const char* script);
    ~HttpServerProcess();  // SIGTERM, then waits
    int port() const { return port_; }
    const std::string& error() const { return error_; }  // why it did not start ("" when it did)

private:
    int pid_ = -1;
    int port_ = 0;
    std::string error_;
};

// The yardstick of framed throughput: `total` payload bytes in messages of `message`
// bytes, each after its 4-byte length, over a plain loopback TCP pair: a blocking writer
// thread and a reader that takes every header and payload. Returns once all arrived
// (false on a socket error).
bool PosixFramedLoopback(int64_t total, int message);

// A plain POSIX framed receiver: listens on 127.0.0.1 at a port the system picks, takes
// one connection and reads it as a framed receiver does, each header and then its
// payload, with blocking calls bounded by kPatienceMs.
class PosixFramedReceiver {
public:
    PosixFramedReceiver();
    ~PosixFramedReceiver();
    int port() const { return port_; }
    bool Accept();
    bool Go();  // one byte to the sender
    // Reads messages until `total` payload bytes came; false on an error or the end.
    bool Read(int64_t total);

private:
    int listenFd_ = -1;
    int fd_ = -1;
    int port_ = 0;
};

// The monotonic clock in milliseconds, for waits bounded in real time (<chrono> does not
// compile with the tests' Shift-JIS execution character set).
int64_t RealMilliseconds();

// Raises the soft descriptor limit to `wanted`; false when the hard limit is lower.
bool RaiseDescriptorLimit(int wanted, int* hardLimit);
// Descriptors open in this process.
int CountOpenDescriptors();

}  // namespace qztest
