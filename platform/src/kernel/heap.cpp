// kernel/heap.cpp: the process heap over the C heap, its large blocks mappings of their
// own. Any thread; a child forked at any moment (the lock on the list of mappings and those
// of the unmapping thread are taken around fork; the child unmaps what waited for that
// thread). Not from a signal handler: its calls take locks. Nothing it keeps is ever
// destroyed, so blocks freed while the process exits are still found. The promises are
// stated with the calls, in platform/win32.h.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <sanitizer/asan_interface.h>

#include "kernel/diag.h"

namespace {
// The heap handle only identifies the process heap; it names no kernel object.
int g_processHeapTag;
constexpr SIZE_T kLargestBlock = 0x7FFF0000;

// Blocks of up to 64 MiB stay in the heap once freed, as a Windows heap keeps its
// segments: loading a sound or picture allocates and frees blocks of megabytes, and
// the C heap's default maps each anew, paying a page fault per 4 KiB every time (a
// minute of PCM took 90 ms to load, nearly all of it in faults).
#if defined(__GLIBC__)
const bool g_heapTuned = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();
#endif

#if defined(__GLIBC__)
// Large blocks are mappings of their own, which a resize moves by their page tables
// (mremap) instead of copying their bytes into fresh pages in one call: a block resized
// to 256 KiB or more (a growing buffer), and any block of 64 MiB or more, which the C
// heap would map anyway. A mapping is the block's size rounded up to pages, so nothing is
// reserved for sizes the block has not reached, beyond the few kept for reuse below.
constexpr SIZE_T kMappedOnResizeFrom = 256 * 1024;
constexpr SIZE_T kMappedFrom = SIZE_T{64} << 20;

// Freed mappings of up to 8 MiB, 16 MiB in all, are kept for the next block that grows out
// of the C heap, as the C heap keeps its freed pages: a fresh page costs a fault when it
// is first written, and a connection's ring that comes back to its working size would
// otherwise pay them all again.
constexpr size_t kKeptMappingUpTo = size_t{8} << 20;
constexpr size_t kKeptMappingsTotal = size_t{16} << 20;
constexpr int kKeptMappingSlots = 4;

// Mappings at least this large are unmapped by a thread of their own: giving back tens of
// megabytes of pages takes the kernel milliseconds (a 64 MiB ring took 9 ms), which the
// freeing call then need not wait for.
constexpr size_t kUnmappedAsideFrom = size_t{16} << 20;
// At most this much waits for that thread: a caller that frees large blocks faster than
// it gives them back unmaps the rest itself, instead of piling up address space (a loop
// freeing 64 MiB blocks left 29 GB of them waiting, and fork then failed).
constexpr size_t kUnmappedAsideBacklog = size_t{256} << 20;

struct Mapping {
    size_t length;  // of the mapping
    SIZE_T bytes;   // of the block, at most the length
};

struct KeptMapping {
    void* block;
    size_t length;
};

// The mappings by their start; blocks from the C heap are not listed. The list always
// names exactly the live mappings: every call that makes, moves or ends one at an address
// another thread could map does so under g_mappingsLock, so no new mapping is ever placed
// where the list still names an old one. The list is never destroyed, so blocks freed
// while the process exits are still found.
std::mutex g_mappingsLock;
using MappingList = std::map<uintptr_t, Mapping>;
constexpr int kSpareNodes = 4;
struct Listing {
    MappingList entries;
    // Nodes of freed entries, kept for the next mappings: nothing under the lock calls
    // into the C heap, whose own locks (and a sanitizer's, around fork) it would then wait
    // for, and a block that comes and goes costs no allocation for its entry.
    MappingList::node_type spare[kSpareNodes];
    int spares = 0;
};
Listing& TheListing() {
    static auto* listing = new Listing;
    return *listing;
}
MappingList& Mappings() { return TheListing().entries; }
KeptMapping g_kept[kKeptMappingSlots];
size_t g_keptTotal = 0;
// Listed mappings, read without the lock: while none exists, a free goes straight to the C heap.
std::atomic<size_t> g_mappingCount{0};

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t MappedLength(SIZE_T bytes) {
    const size_t page = PageSize();
    return (static_cast<size_t>(bytes ? bytes : 1) + page - 1) / page * page;
}

// The sanitizers see only the block's bytes as usable, not the rest of its mapping.
void MarkMappedBlock(void* block, SIZE_T bytes, size_t length) {
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<unsigned char*>(block) + bytes, length - bytes);
}

// False for a block that cannot be a listed mapping, without the lock: mappings start on
// a page, and most C heap blocks do not.
bool MayBeMapping(void* block) {
    return g_mappingCount.load(std::memory_order_acquire) != 0 && reinterpret_cast<uintptr_t>(block) % PageSize() == 0;
}

// A kept mapping of at least `length`, taken out of the kept ones; null when none fits.
// Lock held.
KeptMapping TakeKeptMapping(size_t length) {
    int best = -1;
    for (int i = 0; i < kKeptMappingSlots; ++i)
        if (g_kept[i].block != nullptr && g_kept[i].length >= length && (best < 0 || g_kept[i].length < g_kept[best].length))
            best = i;
    if (best < 0) return {nullptr, 0};
    const KeptMapping taken = g_kept[best];
    g_kept[best] = {nullptr, 0};
    g_keptTotal -= taken.length;
    return taken;
}

// A listed mapping for `bytes`: zeroed and new, or, where `reused` allows, a kept one,
// whose bytes are as its last block left them (*dirty then says so). Null when none can
// be made or listed.
void* MapBlock(SIZE_T bytes, bool reused, bool* dirty = nullptr) {
    size_t length = MappedLength(bytes);
    void* block = nullptr;
    bool kept = false;
    MappingList::node_type node;  // a spare one, or made without the lock
    {
        std::unique_lock<std::mutex> hold(g_mappingsLock);
        Listing& listing = TheListing();
        if (listing.spares > 0) {
            node = std::move(listing.spare[--listing.spares]);
        } else {
            hold.unlock();
            try {
                MappingList made;
                made.emplace(0, Mapping{});
                node = made.extract(made.begin());
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            hold.lock();
        }
        if (reused) {
            const KeptMapping taken = TakeKeptMapping(length);
            block = taken.block;
            kept = block != nullptr;
            if (kept) length = taken.length;
        }
        if (block == nullptr) {
            block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) {
                if (listing.spares < kSpareNodes) listing.spare[listing.spares++] = std::move(node);
                return nullptr;
            }
        }
        // The address is ours alone: no entry can name it.
        node.key() = reinterpret_cast<uintptr_t>(block);
        node.mapped() = Mapping{length, bytes};
        Mappings().insert(std::move(node));
        g_mappingCount.fetch_add(1, std::memory_order_release);
    }
    if (dirty != nullptr) *dirty = kept;
    MarkMappedBlock(block, bytes, length);
    return block;
}

// The thread that unmaps large mappings, made on first need and published under
// g_mappingsLock. Neither it nor its state is ever destroyed, so a free while the process
// exits still finds them. A forked child has no such thread: it unmaps what was queued at
// the fork, then unmaps its own frees itself. For the child to know which queued mappings
// are still mapped, one stays in the queue until it is unmapped, under `unmapping`, which
// fork takes: every mapping the child finds queued is still mapped, and no other is. A
// fork waits for at most the one mapping being unmapped (milliseconds); a free never waits
// for `unmapping`. Lock order: g_mappingsLock, unmapping, lock.
struct Unmapper {
    std::mutex unmapping;  // held while a mapping is given back
    std::mutex lock;       // the queue
    std::condition_variable waiting;
    std::vector<KeptMapping> queue;  // never grows past its first capacity
    size_t queued = 0;               // bytes in the queue
};
Unmapper* g_unmapper = nullptr;  // these three under g_mappingsLock
bool g_unmapperTried = false;
bool g_unmapAsideHere = true;  // false in a forked child

// At most this many mappings wait: each is at least kUnmappedAsideFrom long.
constexpr size_t kUnmappedAsideMappings = kUnmappedAsideBacklog / kUnmappedAsideFrom;

Unmapper* StartUnmapper() {
    try {
        auto* unmapper = new Unmapper;
        // Room for the most that can wait, so that queueing a mapping never allocates.
        unmapper->queue.reserve(kUnmappedAsideMappings);
        std::thread([unmapper] {
            std::unique_lock<std::mutex> hold(unmapper->lock);
            for (;;) {
                unmapper->waiting.wait(hold, [unmapper] { return !unmapper->queue.empty(); });
                hold.unlock();
                std::lock_guard<std::mutex> busy(unmapper->unmapping);
                hold.lock();
                // Only this thread takes mappings out, so the oldest is still there.
                const KeptMapping oldest = unmapper->queue.front();
                hold.unlock();
                munmap(oldest.block, oldest.length);
                hold.lock();
                unmapper->queue.erase(unmapper->queue.begin());
                unmapper->queued -= oldest.length;
            }
        }).detach();
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        g_unmapper = unmapper;
        return unmapper;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// True when the thread took the mapping; false when the caller must unmap it.
bool UnmapAside(Unmapper* unmapper, void* block, size_t length) {
    {
        std::lock_guard<std::mutex> hold(unmapper->lock);
        if (unmapper->queued + length > kUnmappedAsideBacklog || unmapper->queue.size() == kUnmappedAsideMappings)
            return false;
        unmapper->queue.push_back({block, length});
        unmapper->queued += length;
    }
    unmapper->waiting.notify_one();
    return true;
}

// Frees the block when it is a listed mapping; false when it is not one. Its pages stay
// mapped until it is off the list, so no new mapping can take its address before.
// Out of line, so that a free of a C heap block, the common call, pays for the test in
// UnmapBlock alone.
[[gnu::noinline]] bool UnmapListedBlock(void* block) {
    size_t length = 0;
    Unmapper* unmapper = nullptr;
    bool starts = false;          // this call makes the unmapping thread
    MappingList::node_type node;  // kept spare, or freed after the lock
    {
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        auto entry = Mappings().find(reinterpret_cast<uintptr_t>(block));
        if (entry == Mappings().end()) return false;
        length = entry->second.length;
        node = Mappings().extract(entry);
        g_mappingCount.fetch_sub(1, std::memory_order_release);
        if (Listing& listing = TheListing(); listing.spares < kSpareNodes) listing.spare[listing.spares++] = std::move(node);
        if (length <= kKeptMappingUpTo && g_keptTotal + length <= kKeptMappingsTotal) {
            for (KeptMapping& slot : g_kept) {
                if (slot.block != nullptr) continue;
                // A kept mapping is no block: the sanitizers report any use of it.
                ASAN_POISON_MEMORY_REGION(block, length);
                slot = {block, length};
                g_keptTotal += length;
                return true;
            }
        }
        if (length >= kUnmappedAsideFrom && g_unmapAsideHere) {
            unmapper = g_unmapper;
            starts = unmapper == nullptr && !g_unmapperTried;
            g_unmapperTried = true;
        }
    }
    if (starts) unmapper = StartUnmapper();
    ASAN_UNPOISON_MEMORY_REGION(block, length);
    if (unmapper == nullptr || !UnmapAside(unmapper, block, length)) munmap(block, length);
    return true;
}

bool UnmapBlock(void* block) { return MayBeMapping(block) && UnmapListedBlock(block); }

// A child forked while another thread holds g_mappingsLock would inherit it held and wait
// on it for ever: the lock is taken around fork, so the child starts with the list whole
// and the lock free. The unmapping thread's locks are taken too, so that the child finds
// its queue whole and unmaps what waits there (munmap is safe in the child of a threaded
// process). The heap's lazily made statics are made here, at load, so that no child finds
// one half made and none is made under the lock.
void BeforeFork() {
    g_mappingsLock.lock();
    if (g_unmapper != nullptr) {
        g_unmapper->unmapping.lock();
        g_unmapper->lock.lock();
    }
}

void AfterForkInParent() {
    if (g_unmapper != nullptr) {
        g_unmapper->lock.unlock();
        g_unmapper->unmapping.unlock();
    }
    g_mappingsLock.unlock();
}

void AfterForkInChild() {
    g_unmapAsideHere = false;
    if (Unmapper* unmapper = g_unmapper; unmapper != nullptr) {
        for (const KeptMapping& mapping : unmapper->queue) munmap(mapping.block, mapping.length);
        unmapper->queue.clear();
        unmapper->queued = 0;
        unmapper->lock.unlock();
        unmapper->unmapping.unlock();
    }
    g_mappingsLock.unlock();
}

const bool g_forkHandled = [] {
    PageSize();
    TheListing();
    return pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
}();

// Resizes the block when it is a listed mapping: true, with *resized the block at its new
// size or null on failure (the block then unchanged); false when it is not a mapping. A
// growth within the mapping takes its pages, a larger one moves the mapping by its pages,
// and a shrink gives back the pages past the block; none is copied. With `zeroed`, the
// bytes the block gains are zero.
bool RemapBlock(void* block, SIZE_T bytes, bool zeroed, void** resized) {
    if (!MayBeMapping(block)) return false;
    const size_t wanted = MappedLength(bytes);
    std::unique_lock<std::mutex> hold(g_mappingsLock);
    auto entry = Mappings().find(reinterpret_cast<uintptr_t>(block));
    if (entry == Mappings().end()) return false;
    const Mapping old = entry->second;
    void* moved = block;
    size_t length = old.length;
    if (wanted > old.length) {
        // Moved under the lock: the moment the pages leave, their old addresses are free
        // for any thread's new mapping, and the list must no longer name them.
        ASAN_UNPOISON_MEMORY_REGION(block, old.length);  // the marks do not go with the pages
        moved = mremap(block, old.length, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) {
            MarkMappedBlock(block, old.bytes, old.length);
            *resized = nullptr;
            return true;
        }
        length = wanted;
        if (moved != block) {
            // Relisting reuses the entry's node, so it cannot fail.
            auto node = Mappings().extract(entry);
            node.key() = reinterpret_cast<uintptr_t>(moved);
            node.mapped() = Mapping{length, bytes};
            Mappings().insert(std::move(node));
        } else {
            entry->second = Mapping{length, bytes};
        }
        hold.unlock();
    } else if (bytes < old.bytes && wanted < old.length) {
        // A shrink stays where the block lies, so its start, the list's key, stays mapped
        // and the pages past it can go without the lock. Listed first at the new length:
        // once they go, another mapping may take their addresses.
        entry->second = Mapping{wanted, bytes};
        hold.unlock();
        unsigned char* tail = static_cast<unsigned char*>(block) + wanted;
        ASAN_UNPOISON_MEMORY_REGION(tail, old.length - wanted);
        if (munmap(tail, old.length - wanted) == 0) {
            length = wanted;
        } else {
            // The block keeps its pages; only what the list says changes back.
            hold.lock();
            Mappings().find(reinterpret_cast<uintptr_t>(block))->second = Mapping{old.length, bytes};
            hold.unlock();
        }
    } else {
        entry->second.bytes = bytes;
        hold.unlock();
    }
    MarkMappedBlock(moved, bytes, length);
    // Pages added by the move are new and zero; the rest of the old mapping is not.
    if (zeroed && bytes > old.bytes)
        std::memset(static_cast<unsigned char*>(moved) + old.bytes, 0, std::min<size_t>(bytes, old.length) - old.bytes);
    *resized = moved;
    return true;
}
#endif
}  // namespace

HANDLE GetProcessHeap() { return &g_processHeapTag; }

namespace {
// HEAP_NO_SERIALIZE is taken and changes nothing: every call is serialised anyway. There
// are no structured exceptions to raise, so HEAP_GENERATE_EXCEPTIONS is refused, as is
// any flag the heap does not declare.
constexpr DWORD kBlockFlags = HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY;
constexpr DWORD kFreeFlags = HEAP_NO_SERIALIZE;

bool FlagsRefused(const char* call, DWORD flags, DWORD taken) {
    if ((flags & ~taken) == 0) return false;
    kernel::Fail(ERROR_INVALID_PARAMETER, false, "kernel: %s: flags 0x%lx not supported", call,
                 static_cast<unsigned long>(flags & ~taken));
    return true;
}
}  // namespace

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != &g_processHeapTag) return kernel::Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
    if (FlagsRefused("HeapAlloc", flags, kBlockFlags)) return nullptr;
    if (kernel::ConsumeFault("HeapAlloc")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    // No block of a 32-bit program's heap can be this large; refusing it here also keeps
    // the sanitizers' allocator from ending the process over an absurd size.
    if (bytes > kLargestBlock) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
#if defined(__GLIBC__)
    if (bytes >= kMappedFrom) {
        // A new mapping is zero.
        void* mapped = MapBlock(bytes, false);
        return mapped ? mapped : kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    }
#endif
    // A zero-byte block is still a distinct block, as on Windows.
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes) {
    if (heap != &g_processHeapTag || memory == nullptr) return kernel::Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
#if defined(__GLIBC__)
    if (FlagsRefused("HeapReAlloc", flags, kBlockFlags)) return nullptr;
#else
    // Without the C heap's size of a block, what a block gains is not known.
    if (FlagsRefused("HeapReAlloc", flags, HEAP_NO_SERIALIZE)) return nullptr;
#endif
    if (kernel::ConsumeFault("HeapAlloc")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    if (bytes > kLargestBlock) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    const bool zeroed = (flags & HEAP_ZERO_MEMORY) != 0;
#if defined(__GLIBC__)
    if (void* resized; RemapBlock(memory, bytes, zeroed, &resized))
        return resized ? resized : kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    // A block from the C heap that grows large becomes a mapping: its bytes are copied
    // this once, while it is still small, and later resizes move its pages. (A shrink
    // stays in the C heap, which shrinks a block where it lies.) What the C heap holds for
    // the block is its old size: what it gains from there is zeroed on request.
    const size_t held = malloc_usable_size(memory);
    if (bytes >= kMappedOnResizeFrom && bytes > held) {
        bool dirty = false;
        auto* mapped = static_cast<unsigned char*>(MapBlock(bytes, true, &dirty));
        if (!mapped) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
        std::memcpy(mapped, memory, held);
        if (zeroed && dirty) std::memset(mapped + held, 0, bytes - held);
        std::free(memory);
        return mapped;
    }
#endif
    auto* block = static_cast<unsigned char*>(std::realloc(memory, bytes ? bytes : 1));
    if (!block) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
#if defined(__GLIBC__)
    if (zeroed && bytes > held) std::memset(block + held, 0, bytes - held);
#endif
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory) {
    if (heap != &g_processHeapTag) return kernel::Fail(ERROR_INVALID_HANDLE, FALSE);
    if (FlagsRefused("HeapFree", flags, kFreeFlags)) return FALSE;
#if defined(__GLIBC__)
    if (UnmapBlock(memory)) return TRUE;
#endif
    std::free(memory);
    return TRUE;
}
