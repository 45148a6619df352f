// HTTP transfers against python3's http.server and the scripted peer as a server: request
// bytes, bodies to memory and to files, every way a response can go wrong, and the
// slot table. Transfers advance only through ProcessMessage.
#include <dirent.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "NetFixture.h"
#include "QzWinMemory.h"
#include "QzWinNetHttp.h"
#include "QzWinNetUrl.h"

namespace QzWinNetHttp_test {

namespace {

class HttpTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // 127.0.0.1 is looked up in reverse; the table answers it, not the machine.
        ptest::SetResolverTable({{"localhost", "127.0.0.1"}, {"v6.example", ""}});
    }
    void TearDown() override {
        // A case that set a proxy leaves none behind, however it ended.
        g_httpProxy = HttpProxySetting{};
        NetTest::TearDown();
    }

    struct Result {
        int state = -9;
        int error = -9;
        int size = -9;
        int received = -9;
    };
    // The transfer as a caller reads it (all -9 for a slot without one). Lock held.
    static Result StatusOf(int slot) {
        HttpDownloadStatus status;
        if (GetHttpDownloadStatus(slot, &status) != 0) return Result{};
        return Result{status.state, status.error, status.size, status.received};
    }

    static int Start(int method, const std::string& url, const char* file, void** memory, const std::string& body = "") {
        return Locked([&] {
            return StartHttpDownload(method, url.c_str(), 0, file, memory, body.data(), static_cast<int>(body.size()));
        });
    }
    // Pumps until the transfer ends (bounded in real time).
    static Result Run(int slot) {
        PumpUntil([&] { return StatusOf(slot).state != -1; });
        return Locked([&] { return StatusOf(slot); });
    }
    static void Close(int slot) {
        Locked([&] { return CloseHttpDownload(slot); });
    }
    // A finished transfer's body where it was asked for: out.bin in the case's folder, or the
    // memory block (none for a failure, or for a HEAD, which has no body).
    void ExpectBody(const Result& r, bool toFile, bool hasBody, const std::string& body, void* block) {
        if (r.state == 0 && toFile) {
            EXPECT_EQ(qztest::ReadWholeFile(dir.file("out.bin")), body);
        } else if (r.state == 0 && hasBody) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::string(static_cast<char*>(block), body.size()), body);
        } else {
            EXPECT_EQ(block, nullptr);
        }
    }
    static void Free(void* block) {
        Locked([&] { return FreeMemory(block); });
    }
    static std::string Url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Names in the folder that end in ".part": a download's file that outlived it.
    static std::vector<std::string> PartFiles(const std::string& folder) {
        std::vector<std::string> found;
        DIR* listing = opendir(folder.c_str());
        while (dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
        }
        if (listing != nullptr) closedir(listing);
        return found;
    }
    static std::string Crc(const std::string& bytes) {
        char text[16];
        std::snprintf(text, sizeof text, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
        return text;
    }
};

// Uncapped and through sockets that take 5 bytes a call: the rest of a request goes out in
// the next passes, before the reply is read.
TEST_F(HttpTest, RequestsGoOutByteForByteDirectAndThroughAProxy) {
    qztest::ScriptedPeer server;
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\na=1&b=2";
    for (int i = 0; i < 8; ++i) server.ServeHttp(ok);
    server.Start();
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        int method;
        std::string url;
        bool proxy;
        std::string request;
    } cases[] = {
        {"GET", kHttpGet, Url(server.port(), "/a b"), false,
         "GET /a+b HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n"},
        {"POST", kHttpPost, Url(server.port(), "/form"), false,
         "POST /form HTTP/1.0\nHost: 127.0.0.1:" + port + "\nContent-Length: 7\n\na=1&b=2"},
        {"HEAD", kHttpHead, Url(server.port(), "/x"), false, "HEAD /x HTTP/1.0\n\n"},
        {"GET by proxy", kHttpGet, "http://h:8080/a b", true,
         "GET http://h:8080/a+b HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n"},
    };
    std::strcpy(g_httpProxy.hostName, "127.0.0.1");
    g_httpProxy.port = server.port();
    for (int i = 0; i < 8; ++i) {
        const Case& c = cases[i % 4];
        const int cap = i < 4 ? 0 : 5;
        SCOPED_TRACE(c.name + std::string(cap ? ", 5 bytes a send" : ""));
        void* block = nullptr;
        const int slot = Locked([&] {
            const int started = StartHttpDownload(c.method, c.url.c_str(), c.proxy ? 1 : 0, nullptr, &block, "a=1&b=2", 7);
            if (started != -1 && cap) ptest::CapSocketTransfers(FindNetWorkData(g_http.table[started]->connection)->socket, cap, 0);
            return started;
        });
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.size, 7);
        if (c.method != kHttpHead) {
            EXPECT_NE(block, nullptr);
            if (block != nullptr) {
                EXPECT_EQ(std::string(static_cast<char*>(block), 7), "a=1&b=2") << "the POST body echoed";
            }
        }
        Close(slot);
        Free(block);
    }
    ASSERT_TRUE(server.Finish());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(requests[i], cases[i % 4].request) << cases[i % 4].name;
}

TEST_F(HttpTest, AnEightMegabytePostReachesTheServerWhole) {
    qztest::HttpServerProcess server(dir.path());
    ASSERT_EQ(server.error(), "");
    const std::string body = Pattern(8 << 20, 28);
    void* block = nullptr;
    const int slot = Start(kHttpPost, Url(server.port(), "/digest"), nullptr, &block, body);
    ASSERT_NE(slot, -1);
    const Result r = Run(slot);
    EXPECT_EQ(r.state, 0);
    const std::string expected = std::to_string(body.size()) + " " + Crc(body);
    ASSERT_EQ(r.size, static_cast<int>(expected.size()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), expected.size()), expected) << "the server's count and digest";
    Close(slot);
    Free(block);
}

// The record keeps a copy of a POST body of its own: the caller may overwrite and free its
// buffer as soon as the start returns, and the server gets the bytes as they were. The
// copy lives until the finish.
TEST_F(HttpTest, APostBodyMayBeOverwrittenAndFreedOnceTheStartReturns) {
    const std::string body = Pattern(300'000, 34);
    qztest::ScriptedPeer server;
    server.ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Start();
    auto* buffer = new char[body.size()];
    std::memcpy(buffer, body.data(), body.size());
    void* block = nullptr;
    const auto [slot, before, atStart] = Locked([&] {
        const int tracked = g_windowSystem.tracker.totalSize;
        const int started = StartHttpDownload(kHttpPost, Url(server.port(), "/p").c_str(), 0, nullptr, &block, buffer,
                                              static_cast<int>(body.size()));
        return std::make_tuple(started, tracked, static_cast<int>(g_windowSystem.tracker.totalSize));
    });
    std::memset(buffer, 0, body.size());
    delete[] buffer;
    ASSERT_NE(slot, -1);
    const Result r = Run(slot);
    const int afterFinish = Locked([] { return static_cast<int>(g_windowSystem.tracker.totalSize); });
    EXPECT_EQ(r.state, 0);
    EXPECT_GE(atStart - before, static_cast<int>(body.size())) << "the record holds the copy";
    EXPECT_LT(afterFinish - before, static_cast<int>(body.size())) << "the finish frees the copy";
    Close(slot);
    Free(block);
    ASSERT_TRUE(server.Finish());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_TRUE(request.size() > body.size() && request.compare(request.size() - body.size(), body.size(), body) == 0)
        << "the body the server got differs from the caller's at the start";
}

TEST_F(HttpTest, FilesFromHttpServerToMemoryAndToAFile) {
    qztest::TempDir served;  // made current, so the file output lands here
    const std::vector<size_t> sizes = {0, 1, 4096, 4097, 16384, 16385, 3 << 20};
    for (size_t size : sizes) qztest::WriteWholeFile(served.file("f" + std::to_string(size)), Pattern(size, static_cast<uint32_t>(size)));
    qztest::HttpServerProcess server(served.path());
    ASSERT_EQ(server.error(), "");
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string url = Url(server.port(), "/f" + std::to_string(size));
        const std::string expected = Pattern(size, static_cast<uint32_t>(size));
        void* block = nullptr;
        int slot = Start(kHttpGet, url, nullptr, &block);
        Result r = Run(slot);
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.received, static_cast<int>(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::string(static_cast<char*>(block), size) == expected);
        Close(slot);
        Free(block);

        slot = Start(kHttpGet, url, "got.bin", nullptr);
        r = Run(slot);
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.received, static_cast<int>(size));
        Close(slot);
        EXPECT_TRUE(qztest::ReadWholeFile(served.file("got.bin")) == expected);  // the current folder

        slot = Start(kHttpHead, url, nullptr, &block);
        r = Run(slot);
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.size, static_cast<int>(size));
        Close(slot);
    }
    void* block = nullptr;
    const int slot = Start(kHttpGet, Url(server.port(), "/missing"), nullptr, &block);
    const Result r = Run(slot);
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(block, nullptr);
    Close(slot);
}

TEST_F(HttpTest, EveryResponseEndsAsItShould) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    struct Case {
        const char* name;
        std::string response;
        int method;
        bool toFile;
        int state, error;
        std::string body;  // what the caller gets when the state is 0
    } cases[] = {
        {"500", "HTTP/1.0 500 Internal Server Error\r\n\r\n", kHttpGet, false, 2, 0, ""},
        {"302", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", kHttpGet, true, 2, 0, ""},
        {"lower-case length to a file", ok + "content-length: 10\r\n\r\n0123456789", kHttpGet, true, 0, -1, "0123456789"},
        {"unspaced length to a file", ok + "Content-Length:10\r\n\r\n0123456789", kHttpGet, true, 0, -1, "0123456789"},
        {"POST to a file without a length", ok + "\r\n0123456789", kHttpPost, true, 0, -1, "0123456789"},
        {"memory without a length", ok + "\r\n0123456789", kHttpGet, false, 2, 5, ""},
        {"HEAD without a length", ok + "Server: x\r\n\r\n", kHttpHead, false, 2, 3, ""},
        {"short body", ok + "Content-Length: 10\r\n\r\n01234", kHttpGet, false, 2, 3, ""},
        {"long body to memory", ok + "Content-Length: 4\r\n\r\n0123456789", kHttpGet, false, 0, -1, "0123"},
        {"long body to a file", ok + "Content-Length: 4\r\n\r\n0123456789", kHttpGet, true, 0, -1, "0123"},
        {"length -5", ok + "Content-Length: -5\r\n\r\nx", kHttpGet, false, 2, 0, ""},
        {"length 99999999999", ok + "Content-Length: 99999999999\r\n\r\nx", kHttpGet, false, 2, 0, ""},
        {"length 4294967301", ok + "Content-Length: 4294967301\r\n\r\nx", kHttpGet, true, 2, 0, ""},
        {"length abc", ok + "Content-Length: abc\r\n\r\nx", kHttpGet, false, 2, 0, ""},
        {"a block the allocator refuses", ok + "Content-Length: 2147483647\r\n\r\nx", kHttpGet, false, 2, 2, ""},
        {"two length lines", ok + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nabc", kHttpGet, false, 0, -1, "abc"},
        {"a 300-byte line", ok + "X-Long: " + std::string(300, 'a') + "\r\n\r\n", kHttpGet, false, 2, 0, ""},
        {"a line feed after 0x82", ok + "X: \x82\nContent-Length: 2\r\n\r\nok", kHttpGet, false, 0, -1, "ok"},
        {"a line cut by the close", ok + "Content-Len", kHttpGet, true, 2, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::ScriptedPeer server;
        server.ServeHttp(c.response).Start();
        void* block = nullptr;
        const int slot = Locked([&] {
            return StartHttpDownload(c.method, Url(server.port(), "/r").c_str(), 0, c.toFile ? "out.bin" : nullptr,
                                     c.toFile ? nullptr : &block, "p", 1);
        });
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        ExpectBody(r, c.toFile, c.method != kHttpHead, c.body, block);
        Close(slot);
        Free(block);
    }
    EXPECT_EQ(Locked([] { return g_windowSystem.tracker.count; }), baseAllocations + 0) << "no block was left behind";
}

// A memory download needs the body's length for its block: a reply whose header ends
// without one fails there (state 2, error 5, a log line), its connection closed and no body
// byte taken. To a file the same reply is whole once the server closes.
TEST_F(HttpTest, AMemoryDownloadWithoutALengthFailsWhereTheHeaderEnds) {
    const std::string body = Pattern(300'000, 35);
    const std::string reply = "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n" + body;
    struct Case {
        const char* name;
        int method;
        bool toFile;
        int state, error;
    } cases[] = {
        {"GET to memory", kHttpGet, false, 2, 5},
        {"POST to memory", kHttpPost, false, 2, 5},
        {"GET to a file", kHttpGet, true, 0, -1},
        {"POST to a file", kHttpPost, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::ScriptedPeer server;
        server.ServeHttp(reply).Start();
        void* block = nullptr;
        const int slot = Start(c.method, Url(server.port(), "/n"), c.toFile ? "out.bin" : nullptr,
                               c.toFile ? nullptr : &block, "p");
        ASSERT_NE(slot, -1);
        const int connection = Locked([&] { return g_http.table[slot]->connection; });
        const Result r = Run(slot);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.received, c.toFile ? static_cast<int>(body.size()) : 0);
        EXPECT_EQ(Locked([&] { return FindNetWorkData(connection); }), nullptr) << "the connection is closed";
        ExpectBody(r, c.toFile, true, body, block);
        Close(slot);
        Free(block);
        std::remove(dir.file("out.bin").c_str());
    }
    EXPECT_EQ(Count(Log(), "データサイズが通知されなかったためメモリへのダウンロードを中止しました (/n)"), 2);
}

// A server that sends, for GET /<name>, the bytes of the file <name> in its folder as the
// whole reply (status line and headers included) and closes; GET /endless sends a status
// line and then short header lines until the client goes (or 20 s of blocked writes).
constexpr char kRawReplyServer[] = R"(
import os, socket, sys, threading

folder = sys.argv[1]

def serve(conn):
    with conn:
        conn.settimeout(20)
        try:
            request = b''
            while b'\r\n\r\n' not in request:
                piece = conn.recv(4096)
                if not piece:
                    return
                request += piece
            name = request.split(b' ')[1].decode().lstrip('/')
            if name == 'endless':
                conn.sendall(b'HTTP/1.0 200 OK\r\n')
                lines = b'X-Pad: y\r\n' * 64
                for _ in range(100000):
                    conn.sendall(lines)
            else:
                with open(os.path.join(folder, name), 'rb') as reply:
                    conn.sendall(reply.read())
        except OSError:
            pass

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print('Serving HTTP on 127.0.0.1 port %d' % listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)";

// Replies the layer cannot read correctly end as failures (state 2, error 0, as a status it
// does not take); the oddities it has always tolerated still pass.
TEST_F(HttpTest, MalformedRepliesFailAndToleratedOnesPass) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    struct Case {
        const char* name;
        std::string reply;  // empty: the endless header lines
        bool toFile;
        int state, error;
        std::string body;  // what the caller gets when the state is 0
    } cases[] = {
        {"length 0x10", ok + "Content-Length: 0x10\r\n\r\n0123456789abcdef", true, 2, 0, ""},
        {"length 12abc", ok + "Content-Length: 12abc\r\n\r\n0123456789ab", false, 2, 0, ""},
        {"length +5", ok + "Content-Length: +5\r\n\r\nhello", false, 2, 0, ""},
        {"length 5 5", ok + "Content-Length: 5 5\r\n\r\nhello", false, 2, 0, ""},
        {"status of ten digits", "HTTP/1.0 4294967496 OK\r\nContent-Length: 2\r\n\r\nok", false, 2, 0, ""},
        {"status of four digits", "HTTP/1.0 2000 OK\r\nContent-Length: 2\r\n\r\nok", false, 2, 0, ""},
        {"status 20", "HTTP/1.0 20 OK\r\nContent-Length: 2\r\n\r\nok", false, 2, 0, ""},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true, 2, 0, ""},
        {"chunked in lower case", ok + "transfer-encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true, 2, 0, ""},
        {"endless header lines", "", true, 2, 0, ""},
        {"length with blanks around", ok + "Content-Length: \t5 \r\n\r\nhello", false, 0, -1, "hello"},
        {"status without a reason", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", false, 0, -1, "ok"},
        {"identity coding", ok + "Transfer-Encoding: identity\r\n\r\nhello", true, 0, -1, "hello"},
        {"gzip content as sent", ok + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08", false, 0, -1,
         "\x1f\x8b\x08"},
        {"a line without a colon ends the headers", ok + "Content-Length: 5\r\nno colon\r\nhello", false, 0, -1, "hello"},
        {"the most header lines", ok + [] {
             std::string lines;
             for (int i = 0; i < kHttpHeaderLineLimit - 1; ++i) lines += "X-Pad: y\r\n";
             return lines;
         }() + "Content-Length: 2\r\n\r\nok",
         false, 0, -1, "ok"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].reply.empty()) qztest::WriteWholeFile(dir.file("reply" + std::to_string(i)), cases[i].reply);
    }
    qztest::HttpServerProcess server(dir.path(), kRawReplyServer);
    ASSERT_EQ(server.error(), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = c.reply.empty() ? "/endless" : "/reply" + std::to_string(i);
        void* block = nullptr;
        const int slot = Start(kHttpGet, Url(server.port(), path), c.toFile ? "out.bin" : nullptr, c.toFile ? nullptr : &block);
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        ExpectBody(r, c.toFile, true, c.body, block);
        Close(slot);
        Free(block);
        std::remove(dir.file("out.bin").c_str());
    }
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Locked([] { return g_windowSystem.tracker.count; }), baseAllocations + 0) << "no block was left behind";
    // A status that is no status is logged as the server sent it.
    const std::string log = Log();
    for (const char* status : {"4294967496", "2000", "20"}) {
        EXPECT_NE(log.find(std::string("接続に失敗しました (戻り値:") + status + ")"), std::string::npos) << status;
    }
    EXPECT_EQ(log.find("(戻り値:-1)"), std::string::npos);
}

// A server that answers and closes before it has taken the whole request: the answer is
// the result, whether the close came before the request went out or cut off a large body.
TEST_F(HttpTest, AnAnswerBeforeTheWholeRequestIsRead) {
    const std::string body = Pattern(8 << 20, 31);
    struct Case {
        const char* name;
        int method;
        int readFirst;  // request bytes the server reads before it answers (0: none)
        std::string answer;
        int state, error;
        std::string got;  // the body when the state is 0
    } cases[] = {
        {"GET, 404 before the request", kHttpGet, 0, "HTTP/1.0 404 Not Found\r\n\r\n", 2, 1, ""},
        {"GET, 200 before the request", kHttpGet, 0, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, -1, "ok"},
        {"8 MiB POST, 413 after its first bytes", kHttpPost, 16, "HTTP/1.0 413 Too Large\r\n\r\n", 2, 0, ""},
        {"8 MiB POST, 404 after its first bytes", kHttpPost, 16, "HTTP/1.0 404 Not Found\r\n\r\n", 2, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::ScriptedPeer server;
        server.Accept();
        if (c.readFirst > 0) server.Read(c.readFirst);
        server.Send(c.answer).Close().Start();
        void* block = nullptr;
        const int slot = Locked([&] {
            const int started = StartHttpDownload(c.method, Url(server.port(), "/early").c_str(), 0, nullptr, &block,
                                                  body.data(), static_cast<int>(body.size()));
            // A GET's server is gone before the first pass sends anything.
            if (c.readFirst == 0) {
                EXPECT_TRUE(server.Finish());
            }
            return started;
        });
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        if (c.state == 0) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::string(static_cast<char*>(block), c.got.size()), c.got);
        }
        Close(slot);
        Free(block);
        EXPECT_TRUE(server.Finish());
    }
    EXPECT_NE(Log().find("接続に失敗しました (戻り値:404)"), std::string::npos);
}

// A server that answered and closed before the start's connect had seen its connection:
// the connect, the answer and the close come in one pass, and the answer is the result.
TEST_F(HttpTest, AServerThatAnsweredAndClosedBeforeTheStartGivesItsAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        int state, error;
        std::string body;  // when the state is 0
    } cases[] = {
        {"404", "HTTP/1.0 404 Not Found\r\n\r\n", 2, 1, ""},
        {"200", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, -1, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int peerEnd = ptest::PairNextConnect("127.0.0.1", 4300);
        ASSERT_GE(peerEnd, 0);
        ASSERT_EQ(write(peerEnd, c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
        close(peerEnd);
        void* block = nullptr;
        const int slot = Start(kHttpGet, Url(4300, "/early"), nullptr, &block);
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        ExpectBody(r, false, true, c.body, block);
        Close(slot);
        Free(block);
    }
}

// The HTTP connect's wait may accept a connection for the library's listener: that one
// takes the global settings (framed, closed by the pump), not the HTTP connection's.
TEST_F(HttpTest, AConnectionAcceptedDuringAnHttpConnectTakesTheGlobalSettings) {
    qztest::ScriptedPeer server;
    server.ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok").Start();
    const int listenPort = Listen();
    ASSERT_NE(listenPort, -1);
    std::atomic<bool> connected{false};
    qztest::ScriptedPeer caller;
    caller.ConnectTo(listenPort).Do([&](int) { connected = true; }).WaitForTest().Start();
    const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
    while (!connected && qztest::RealMilliseconds() < deadline) usleep(1000);
    ASSERT_TRUE(connected);
    void* block = nullptr;
    // Under the lock from the start of the transfer on, so only the connect's wait can
    // take the waiting accept.
    const auto [slot, framing, autoClose] = Locked([&] {
        const int started = StartHttpDownload(kHttpGet, Url(server.port(), "/a").c_str(), 0, nullptr, &block, nullptr, 0);
        const NetWorkData* accepted = FindNetWorkData(GetNextAcceptedNetWork());
        return std::make_tuple(started, accepted != nullptr ? accepted->framing : -1,
                               accepted != nullptr ? accepted->autoClose : -1);
    });
    ASSERT_NE(slot, -1);
    EXPECT_EQ(framing, 1);
    EXPECT_EQ(autoClose, 1);
    EXPECT_EQ(Locked([] { return GetNetWorkFramingOffFlag() + GetNetWorkAutoCloseOffFlag(); }), 0);
    const Result r = Run(slot);
    EXPECT_EQ(r.state, 0);
    Close(slot);
    Free(block);
    caller.Release();
}

// A download's files are named when it starts: a caller who changes folder during the
// transfer still gets the body in the folder that was current then, with no file of the
// download's own left anywhere.
TEST_F(HttpTest, ChangingFolderDuringADownloadKeepsItsFiles) {
    qztest::ScriptedPeer server;
    server.AnswerHttp("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n").WaitForTest().Send("hello").Close().Start();
    const int slot = Start(kHttpGet, Url(server.port(), "/f"), "moved.bin", nullptr);
    ASSERT_NE(slot, -1);
    ASSERT_TRUE(PumpUntil([&] { return g_http.table[slot]->step == 3; }));
    {
        qztest::TempDir elsewhere;  // current until the block ends
        server.Release();
        const Result r = Run(slot);
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.error, -1);
        Close(slot);
        EXPECT_EQ(PartFiles(elsewhere.path()), std::vector<std::string>{});
        EXPECT_EQ(qztest::ReadWholeFile(elsewhere.file("moved.bin")), "");
    }
    EXPECT_EQ(qztest::ReadWholeFile(dir.file("moved.bin")), "hello");
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
}

// From a folder whose name Windows cannot spell, a relative target downloads into it as
// from any other folder.
TEST_F(HttpTest, ARelativeTargetFromAFolderWindowsCannotSpellDownloads) {
    qztest::ScriptedPeer server;
    const struct {
        std::string folder;
        std::string body;
    } cases[] = {{reinterpret_cast<const char*>(u8"andré"), "first"}, {"games:old", "other"}};
    for (const auto& c : cases) server.ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n" + c.body);
    server.Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.folder));
        const std::string folder = dir.file(c.folder);
        std::filesystem::create_directories(folder + "/out");
        int slot = -1;
        {
            const qztest::CurrentFolder inside(folder);
            slot = Start(kHttpGet, Url(server.port(), "/d"), "out/got.bin", nullptr);
        }
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, 0);
        Close(slot);
        EXPECT_EQ(qztest::ReadWholeFile(folder + "/out/got.bin"), c.body);
        EXPECT_EQ(PartFiles(folder + "/out"), std::vector<std::string>{});
    }
}

// A download's names are full paths as long as the platform's file calls take: from a
// folder more than 300 characters deep a relative target and the same folder named in full
// download, and so does a target whose full name is as long as a target's may be, in every
// form (from the root, where the drive it is given counts, and from the drive's current
// folder), in the slots whose own files have the longest names (10-99); the files stay
// where the name said when the caller changes folder during the transfer. A name past the
// limit is refused with a log line before anything is connected.
TEST_F(HttpTest, TargetsInFoldersDeeperThanMaxPathDownload) {
    // Four folders of 90 characters below the case's own.
    std::string deep = dir.path();
    for (char name = 'a'; name < 'e'; ++name) {
        deep += "/" + std::string(90, name);
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_GT(deep.size(), 300u);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    std::string shown(8192, '\0');
    shown.resize(GetCurrentDirectoryA(static_cast<DWORD>(shown.size()), shown.data()));
    ASSERT_GE(shown.size(), deep.size());
    // Below it, a folder where "e.bin" has a full name of the most characters a target may
    // have: the terminator and ".99.part" are all that is left of kHttpFileNameSize.
    const size_t drive = shown.size() - deep.size();  // "C:" before the path
    ASSERT_EQ(drive, 2u);
    const size_t edgeLength = kHttpFileNameSize - 1 - 8 - drive - std::strlen("\\e.bin");
    std::string edge = deep;
    while (edge.size() < edgeLength) {
        const size_t left = edgeLength - edge.size();
        edge += "/" + std::string(left > 202 ? 200 : left - 1, 'x');
        ASSERT_EQ(mkdir(edge.c_str(), 0700), 0);
    }
    qztest::ScriptedPeer server;
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    for (const char* body : {"deep", "full", "edge", "root", "rel"}) server.ServeHttp(ok + body);
    server.Start();
    // The rows run in slots 10 and up: slots 0-9 hold ended transfers.
    const std::vector<int> held = Locked([] {
        std::vector<int> slots;
        for (int i = 0; i < 10; ++i) {
            slots.push_back(AddHttpDownloadData());
            g_http.table[slots.back()]->connection = -1;
            g_http.table[slots.back()]->state = 0;
        }
        return slots;
    });
    struct Case {
        const char* name;
        std::string folder;  // current at the start
        std::string target;
        std::string file;  // where the body lands; empty: the start is refused, unconnected
        std::string body;
    } cases[] = {
        {"relative", deep, "deep.bin", deep + "/deep.bin", "deep"},
        {"in full", deep, shown + "\\full.bin", deep + "/full.bin", "full"},
        {"the longest a target may be", edge, "e.bin", edge + "/e.bin", "edge"},
        // A name from the root has its drive added, which counts.
        {"from the root, one past the longest", deep, edge + "/rr.bin", "", ""},
        {"from the root, the longest", deep, edge + "/r.bin", edge + "/r.bin", "root"},
        {"from the drive's current folder, the longest", edge, "C:c.bin", edge + "/c.bin", "rel"},
        {"longer than any name the file calls take", deep, std::string(5000, 'n'), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir(c.folder.c_str()), 0);
        const int slot = Start(kHttpGet, Url(server.port(), "/d"), c.target.c_str(), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        if (c.file.empty()) {
            EXPECT_EQ(slot, -1);
            continue;
        }
        ASSERT_GE(slot, 10);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, 0);
        Close(slot);
        EXPECT_EQ(qztest::ReadWholeFile(c.file), c.body);
        EXPECT_EQ(PartFiles(c.folder), std::vector<std::string>{});
    }
    // Each refused start was refused before it connected: the server answered only the
    // others, in order.
    EXPECT_TRUE(server.Finish());
    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(requests.size(), 5u);
    for (const std::string& request : requests) EXPECT_EQ(request.rfind("GET /d ", 0), 0u) << request;
    Locked([&] {
        for (int slot : held) DeleteHttpDownloadData(slot);
        return 0;
    });
    EXPECT_NE(Log().find("ファイル nnnn"), std::string::npos);
    EXPECT_EQ(g_http.used, 0);
}

TEST_F(HttpTest, AStalledServerLeavesTheTransferRunningWithoutHoldingThePump) {
    qztest::ScriptedPeer server;
    const std::string half = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234";
    server.ServeHttp(half, 0, true).ServeHttp(half, 0, true).Start();
    void* block = nullptr;
    int slot = Start(kHttpGet, Url(server.port(), "/s"), nullptr, &block);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(slot).received == 5; }));
    Pump(50);
    EXPECT_EQ(Locked([&] { return StatusOf(slot).state; }), -1);
    // Closing a running transfer gives state 0 and leaves the partly filled block.
    Close(slot);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), 5), "01234");
    Free(block);
    server.Release();

    // To a file, the cut-off body goes with its file and the target keeps its bytes.
    qztest::WriteWholeFile(dir.file("kept.bin"), "earlier");
    slot = Start(kHttpGet, Url(server.port(), "/s"), "kept.bin", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(slot).received == 5; }));
    Close(slot);
    EXPECT_EQ(qztest::ReadWholeFile(dir.file("kept.bin")), "earlier");
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
    server.Release();
}

// A body of unknown length is whole only after the peer's orderly close; one ended by a
// reset fails as a lost connection, after any number of bytes.
TEST_F(HttpTest, ABodyEndedByAResetFails) {
    qztest::HttpServerProcess server(dir.path());
    ASSERT_EQ(server.error(), "");
    for (int bytes : {0, 1000, 300'000}) {
        SCOPED_TRACE(bytes);
        const int slot = Start(kHttpGet, Url(server.port(), "/reset/" + std::to_string(bytes)), "reset.bin", nullptr);
        ASSERT_NE(slot, -1);
        const Result r = Run(slot);
        EXPECT_EQ(r.state, 2);
        EXPECT_EQ(r.error, 3);
        Close(slot);
    }
    EXPECT_EQ(qztest::ReadWholeFile(dir.file("reset.bin")), "") << "no file was made";
}

// A file download replaces its target only with a whole body: every other end leaves the
// earlier file as it was, and no file of the download's own stays behind.
TEST_F(HttpTest, AFailedDownloadLeavesTheFileItWasToReplace) {
    qztest::TempDir served;
    qztest::WriteWholeFile(served.file("new.bin"), Pattern(100'000, 30));
    qztest::HttpServerProcess server(served.path());
    ASSERT_EQ(server.error(), "");
    struct Case {
        const char* name;
        int method;
        std::string path;
        const char* fault;
        int state, error;
        std::string after;  // the target's bytes afterwards
    } cases[] = {
        {"404", kHttpGet, "/missing", nullptr, 2, 1, "earlier"},
        {"reset", kHttpGet, "/reset/100000", nullptr, 2, 3, "earlier"},
        {"whole body", kHttpGet, "/new.bin", nullptr, 0, -1, Pattern(100'000, 30)},
        {"target cannot be replaced", kHttpGet, "/new.bin", "MoveFileExA", 2, 4, "earlier"},
        {"HEAD, which has no body", kHttpHead, "/new.bin", nullptr, 0, -1, "earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qztest::WriteWholeFile(served.file("target.bin"), "earlier");
        const int slot = Start(c.method, Url(server.port(), c.path), "target.bin", nullptr);
        ASSERT_NE(slot, -1);
        if (c.fault != nullptr) ptest::FailCall(c.fault);
        const Result r = Run(slot);
        ptest::ClearFaults();
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(qztest::ReadWholeFile(served.file("target.bin")) == c.after);
        EXPECT_EQ(PartFiles(served.path()), std::vector<std::string>{});
        Close(slot);
    }
}

// However fast the server, one pass of the upkeep takes at most kMaxCallsPerPass pieces of
// a body: a count of bytes, so the bound holds on any machine, at any speed.
TEST_F(HttpTest, A64MegabyteBodyComesInBoundedPassesWhole) {
    qztest::TempDir served;
    // Every 4-byte word differs, so a piece out of place shows in the digest.
    std::string body(64 << 20, '\0');
    for (size_t i = 0; i < body.size() / 4; ++i) {
        const uint32_t word = static_cast<uint32_t>(i) * 2654435761u;
        std::memcpy(&body[i * 4], &word, 4);
    }
    qztest::WriteWholeFile(served.file("big.bin"), body);
    qztest::HttpServerProcess server(served.path());
    ASSERT_EQ(server.error(), "");
    for (bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "to a file" : "to memory");
        void* block = nullptr;
        const int perPass = kMaxCallsPerPass * kHttpBodyPiece;
        // Every pass is the test's own: the message thread waits for the lock throughout.
        const auto [r, largest] = Locked([&] {
            const int slot = StartHttpDownload(kHttpGet, Url(server.port(), "/big.bin").c_str(), 0,
                                               toFile ? "got.bin" : nullptr, toFile ? nullptr : &block, nullptr, 0);
            int most = 0;
            const int64_t deadline = qztest::RealMilliseconds() + 4 * qztest::kPatienceMs;
            while (StatusOf(slot).state == -1 && qztest::RealMilliseconds() < deadline) {
                const int before = StatusOf(slot).received;
                ProcessMessage();
                const int taken = StatusOf(slot).received - before;
                if (taken > most) most = taken;
            }
            const Result result = StatusOf(slot);
            CloseHttpDownload(slot);
            return std::make_pair(result, most);
        });
        EXPECT_EQ(r.state, 0);
        EXPECT_EQ(r.received, static_cast<int>(body.size()));
        EXPECT_LE(largest, perPass);
        const std::string got = toFile ? qztest::ReadWholeFile(served.file("got.bin"))
                                       : std::string(static_cast<char*>(block), block != nullptr ? body.size() : 0);
        EXPECT_EQ(Crc(got), Crc(body));
        Free(block);
    }
}

// A pass stops once its time is spent as well as at its count. With every clock read a
// millisecond, a pass takes at most two pieces of a body that waits in full, and sends at
// most two pieces of a request.
TEST_F(HttpTest, APassStopsWhenItsTimeIsSpent) {
    ptest::SetFastClockReadStep(1000);
    const auto now = [] { return qztest::RealMilliseconds(); };
    {
        SCOPED_TRACE("a body waiting in full");
        const std::string body = Pattern(2 << 20, 32);
        qztest::ScriptedPeer server;
        server.ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body).Start();
        void* block = nullptr;
        // Every pass is the test's own: the message thread waits for the lock throughout.
        const auto [r, most] = Locked([&] {
            const int slot = StartHttpDownload(kHttpGet, Url(server.port(), "/b").c_str(), 0, nullptr, &block, nullptr, 0);
            HttpDownloadData* d = g_http.table[slot];
            const int64_t deadline = now() + qztest::kPatienceMs;
            while (d->step != 3 && d->state == -1 && now() < deadline) ProcessMessage();
            // Before each pass, several pieces wait if the sender gets them there within
            // 20 ms (the window grows as the body is read; the bound holds either way).
            std::string peek(4 * kHttpBodyPiece, '\0');
            int largest = 0;
            while (d->state == -1 && now() < deadline) {
                const int64_t filled = now() + 20;
                while (NetWorkRecvToPeek(d->connection, peek.data(), 4 * kHttpBodyPiece) < 4 * kHttpBodyPiece &&
                       now() < filled) {
                }
                const int before = d->received;
                ProcessMessage();
                largest = std::max(largest, d->received - before);
            }
            const Result result = StatusOf(slot);
            CloseHttpDownload(slot);
            return std::make_pair(result, largest);
        });
        EXPECT_EQ(r.state, 0);
        EXPECT_LE(most, 2 * kHttpBodyPiece);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::string(static_cast<char*>(block), body.size()) == body);
        Free(block);
    }
    {
        SCOPED_TRACE("a POST through sockets that take 4096 bytes a send");
        const std::string body = Pattern(1 << 20, 33);
        qztest::HttpServerProcess server(dir.path());
        ASSERT_EQ(server.error(), "");
        void* block = nullptr;
        const auto [r, most] = Locked([&] {
            const int slot = StartHttpDownload(kHttpPost, Url(server.port(), "/digest").c_str(), 0, nullptr, &block,
                                               body.data(), static_cast<int>(body.size()));
            HttpDownloadData* d = g_http.table[slot];
            ptest::CapSocketTransfers(FindNetWorkData(d->connection)->socket, 4096, 0);
            int largest = 0;
            const int64_t deadline = now() + qztest::kPatienceMs;
            while (d->state == -1 && now() < deadline) {
                const int before = d->requestSent;
                ProcessMessage();
                largest = std::max(largest, d->requestSent - before);
            }
            const Result result = StatusOf(slot);
            CloseHttpDownload(slot);
            return std::make_pair(result, largest);
        });
        EXPECT_EQ(r.state, 0);
        EXPECT_LE(most, 2 * 4096);
        const std::string expected = std::to_string(body.size()) + " " + Crc(body);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(block), expected.size()), expected);
        Free(block);
    }
}

TEST_F(HttpTest, WriteFailuresAndAnInvalidHandleEndTheTransfer) {
    for (const char* fault : {"WriteFile", "WriteFileShort", "invalid handle"}) {
        SCOPED_TRACE(fault);
        const bool invalid = std::string(fault) == "invalid handle";
        qztest::ScriptedPeer server;
        server.AnswerHttp("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n").WaitForTest().Send(std::string(100, 'b'));
        server.WaitForTest().Close().Start();
        const int slot = Start(kHttpGet, Url(server.port(), "/w"), "w.bin", nullptr);
        ASSERT_NE(slot, -1);
        // Under the lock throughout, so the message thread's pump cannot take the body first.
        const Result r = Locked([&] {
            HttpDownloadData* d = g_http.table[slot];
            const int64_t deadline = qztest::RealMilliseconds() + qztest::kPatienceMs;
            while (d->step != 3 && qztest::RealMilliseconds() < deadline) ProcessMessage();
            server.Release();
            while (GetNetWorkDataLength(d->connection) <= 0 && qztest::RealMilliseconds() < deadline) {
            }
            if (invalid) {
                d->connection = 0x48000000 | 4000;
                for (int i = 0; i < 3 && d->state == -1; ++i) ProcessMessage();
            } else {
                ptest::FailCall(fault);
                ProcessHttpDownload(slot);
            }
            return Result{d->state, d->error, d->size, d->received};
        });
        EXPECT_EQ(r.state, 2);
        EXPECT_EQ(r.error, invalid ? 3 : 4);
        server.Release();
        Close(slot);
        ptest::ClearFaults();
    }
}

TEST_F(HttpTest, TwoDownloadsFromOneServerGetTheirOwnBytes) {
    qztest::ScriptedPeer server;
    server.ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst")
        .ServeHttp("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecond")
        .Start();
    void *a = nullptr, *b = nullptr;
    const int slotA = Start(kHttpGet, Url(server.port(), "/a"), nullptr, &a);
    const int slotB = Start(kHttpGet, Url(server.port(), "/b"), nullptr, &b);
    ASSERT_NE(slotA, -1);
    ASSERT_NE(slotB, -1);
    EXPECT_NE(g_http.table[slotA]->connection, g_http.table[slotB]->connection);
    EXPECT_EQ(Run(slotA).state, 0);
    EXPECT_EQ(Run(slotB).state, 0);
    EXPECT_EQ(std::string(static_cast<char*>(a), 5), "first");
    EXPECT_EQ(std::string(static_cast<char*>(b), 6), "second");
    Close(slotA);
    Close(slotB);
    Free(a);
    Free(b);
}

TEST_F(HttpTest, TheSlotTableAndTheFirstResult) {
    Locked([&] {
        for (int i = 0; i < kHttpSlots; ++i) EXPECT_EQ(AddHttpDownloadData(), i);
        EXPECT_EQ(AddHttpDownloadData(), -1);
        EXPECT_EQ(CloseHttpDownload(100), -1);
        EXPECT_EQ(CloseHttpDownload(-1), -1);
        HttpDownloadData* d = g_http.table[7];
        d->connection = -1;
        d->state = -1;
        d->error = -1;
        FinishHttpDownload(7, 2, 1);
        FinishHttpDownload(7, 0, -1);
        EXPECT_EQ(d->state, 2);
        EXPECT_EQ(d->error, 1);
        HttpDownloadStatus status;
        EXPECT_EQ(GetHttpDownloadStatus(7, &status), 0);
        EXPECT_EQ(status.state, 2);
        EXPECT_EQ(status.error, 1);
        CloseAllHttpDownloads();
        for (int slot : {-1, 0, 7, 99, 100}) EXPECT_EQ(GetHttpDownloadStatus(slot, &status), -1) << slot;
        return 0;
    });
    EXPECT_EQ(g_http.used, 0);
    EXPECT_NE(Log().find("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\r\n"),
              std::string::npos);
}

TEST_F(HttpTest, OnlyALineThatBeginsWithTheLengthKeyAnnouncesALength) {
    const struct {
        const char* line;
        bool announces;
    } cases[] = {
        {"Content-Length: 5", true}, {"Content-Length:", true}, {"content-length: 5", false},
        {"Content-Lengt", false},    {"Co", false},             {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A block exactly the line's size: a look past its end is a fault of its own.
        const size_t size = std::strlen(c.line) + 1;
        std::unique_ptr<char[]> line(new char[size]);
        std::memcpy(line.get(), c.line, size);
        EXPECT_EQ(IsHttpLengthLine(line.get()), c.announces);
    }
}

// A transfer that cannot start for its arguments is refused with -1 and a line that says
// why, before anything is taken.
TEST_F(HttpTest, ArgumentsATransferCannotStartWithAreRefusedWithALogLine) {
    void* block = nullptr;
    const struct {
        const char* name;
        int method;
        void** memory;
        const char* body;
        int length;
        const char* line;
    } cases[] = {
        {"method 3", 3, &block, nullptr, 0, "ダウンロードの方法 3 は指定できません\r\n"},
        {"no output", kHttpGet, nullptr, nullptr, 0, "ダウンロードの保存先が指定されていません\r\n"},
        {"a negative length", kHttpPost, &block, "x", -1, "POSTデータの長さ -1 byte は指定できません\r\n"},
        {"a POST without its body", kHttpPost, &block, nullptr, 5, "POSTデータが指定されていません(長さ 5 byte)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Locked([&] { return StartHttpDownload(c.method, "http://127.0.0.1:1/x", 0, nullptr, c.memory, c.body, c.length); }),
                  -1);
        EXPECT_NE(Log().find(c.line), std::string::npos);
    }
    EXPECT_EQ(g_http.used, 0);
    EXPECT_EQ(Locked([] { return g_windowSystem.tracker.count; }), baseAllocations + 0);
}

TEST_F(HttpTest, HostsAndUrlsThatCannotBeReached) {
    int closedPort = 0;
    {
        qztest::ScriptedPeer gone;
        closedPort = gone.port();
    }
    void* block = nullptr;
    const std::string overlong = "http://h/" + std::string(300, 'a');
    EXPECT_EQ(Start(kHttpGet, "http://missing.example/x", nullptr, &block), -1);
    EXPECT_EQ(Start(kHttpGet, "http://v6.example/x", nullptr, &block), -1);
    EXPECT_EQ(Start(kHttpGet, Url(closedPort, "/x"), nullptr, &block), -1);
    EXPECT_EQ(Start(kHttpGet, overlong, nullptr, &block), -1);
    const std::string log = Log();
    EXPECT_NE(log.find("ダウンロード先ホスト missing.example が見つかりませんでした"), std::string::npos);
    EXPECT_NE(log.find("ダウンロード先ホスト v6.example が見つかりませんでした"), std::string::npos);
    EXPECT_NE(log.find("ダウンロード先ホスト 127.0.0.1 への接続に失敗しました"), std::string::npos);
    EXPECT_NE(log.find("ＵＲＬ " + overlong + " の解析に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(g_http.used, 0);
}

}  // namespace

}  // namespace QzWinNetHttp_test
