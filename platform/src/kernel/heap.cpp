// kernel/heap.cpp: the process heap over the C heap. Any thread.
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

struct Mapping {
    size_t length;  // of the mapping
    SIZE_T bytes;   // of the block, at most the length
};

struct KeptMapping {
    void* block;
    size_t length;
};

// The mappings by their start; blocks from the C heap are not listed. The list is never
// destroyed, so blocks freed while the process exits are still found.
std::mutex g_mappingsLock;
std::map<uintptr_t, Mapping>& Mappings() {
    static auto* mappings = new std::map<uintptr_t, Mapping>;
    return *mappings;
}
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

// The block's listed mapping, or false when it is not a listed mapping.
bool FindMapping(void* block, Mapping* found) {
    // Mappings start on a page; most C heap blocks do not, and skip the lock.
    if (g_mappingCount.load(std::memory_order_acquire) == 0 || reinterpret_cast<uintptr_t>(block) % PageSize() != 0)
        return false;
    std::lock_guard<std::mutex> hold(g_mappingsLock);
    auto entry = Mappings().find(reinterpret_cast<uintptr_t>(block));
    if (entry == Mappings().end()) return false;
    *found = entry->second;
    return true;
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

// A listed mapping for `bytes`: zeroed and new, or, where `reused` allows, a kept one.
// Null when none can be made or listed.
void* MapBlock(SIZE_T bytes, bool reused) {
    size_t length = MappedLength(bytes);
    void* block = nullptr;
    try {
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        if (reused) {
            const KeptMapping kept = TakeKeptMapping(length);
            block = kept.block;
            if (block != nullptr) length = kept.length;
        }
        if (block == nullptr) {
            block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) return nullptr;
        }
        Mappings().emplace(reinterpret_cast<uintptr_t>(block), Mapping{length, bytes});
        g_mappingCount.fetch_add(1, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        ASAN_UNPOISON_MEMORY_REGION(block, length);
        munmap(block, length);
        return nullptr;
    }
    MarkMappedBlock(block, bytes, length);
    return block;
}

// The thread that unmaps large mappings, made on first need. Neither it nor its state is
// ever destroyed, so a free while the process exits still finds them.
struct Unmapper {
    std::mutex lock;
    std::condition_variable waiting;
    std::vector<KeptMapping> queue;
    pid_t process = 0;  // a forked child has no such thread, and unmaps for itself
};

Unmapper* StartUnmapper() {
    try {
        auto* unmapper = new Unmapper;
        unmapper->process = getpid();
        std::thread([unmapper] {
            std::unique_lock<std::mutex> hold(unmapper->lock);
            for (;;) {
                unmapper->waiting.wait(hold, [unmapper] { return !unmapper->queue.empty(); });
                std::vector<KeptMapping> taken;
                taken.swap(unmapper->queue);
                hold.unlock();
                for (const KeptMapping& mapping : taken) munmap(mapping.block, mapping.length);
                hold.lock();
            }
        }).detach();
        return unmapper;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// True when the thread took the mapping; false when the caller must unmap it.
bool UnmapAside(void* block, size_t length) {
    static Unmapper* const unmapper = StartUnmapper();
    if (unmapper == nullptr || unmapper->process != getpid()) return false;
    try {
        std::lock_guard<std::mutex> hold(unmapper->lock);
        unmapper->queue.push_back({block, length});
    } catch (const std::bad_alloc&) {
        return false;
    }
    unmapper->waiting.notify_one();
    return true;
}

void UnmapBlock(void* block, size_t length) {
    {
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        Mappings().erase(reinterpret_cast<uintptr_t>(block));
        g_mappingCount.fetch_sub(1, std::memory_order_release);
        if (length <= kKeptMappingUpTo && g_keptTotal + length <= kKeptMappingsTotal) {
            for (KeptMapping& slot : g_kept) {
                if (slot.block != nullptr) continue;
                // A kept mapping is no block: the sanitizers report any use of it.
                ASAN_POISON_MEMORY_REGION(block, length);
                slot = {block, length};
                g_keptTotal += length;
                return;
            }
        }
    }
    ASAN_UNPOISON_MEMORY_REGION(block, length);
    if (length >= kUnmappedAsideFrom && UnmapAside(block, length)) return;
    munmap(block, length);
}

// A listed mapping at a new size: a growth within the mapping takes its pages, a larger
// one moves the mapping by its pages, and a shrink gives back the pages past the block;
// none is copied. Null on failure, the mapping unchanged.
void* RemapBlock(void* block, Mapping mapping, SIZE_T bytes) {
    const size_t wanted = MappedLength(bytes);
    void* moved = block;
    size_t length = mapping.length;
    if (wanted > length || (bytes < mapping.bytes && wanted < length)) {
        moved = mremap(block, length, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        // The marks of the range the pages left go with it.
        ASAN_UNPOISON_MEMORY_REGION(block, length);
        length = wanted;
    }
    {
        // Relisting reuses the entry's node, so it cannot fail.
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        auto entry = Mappings().extract(reinterpret_cast<uintptr_t>(block));
        entry.key() = reinterpret_cast<uintptr_t>(moved);
        entry.mapped() = Mapping{length, bytes};
        Mappings().insert(std::move(entry));
    }
    MarkMappedBlock(moved, bytes, length);
    return moved;
}
#endif
}  // namespace

HANDLE GetProcessHeap() { return &g_processHeapTag; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != &g_processHeapTag) return kernel::Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
    if (kernel::ConsumeFault("HeapAlloc")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    // No block of a 32-bit program's heap can be this large; refusing it here also keeps
    // the sanitizers' allocator from ending the process over an absurd size.
    if (bytes > kLargestBlock) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
#if defined(__GLIBC__)
    if (bytes >= kMappedFrom) {
        void* mapped = MapBlock(bytes, false);
        return mapped ? mapped : kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    }
#endif
    // A zero-byte block is still a distinct block, as on Windows.
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD, LPVOID memory, SIZE_T bytes) {
    if (heap != &g_processHeapTag || memory == nullptr) return kernel::Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
    if (kernel::ConsumeFault("HeapAlloc")) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    if (bytes > kLargestBlock) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
#if defined(__GLIBC__)
    if (Mapping mapping; FindMapping(memory, &mapping)) {
        void* moved = RemapBlock(memory, mapping, bytes);
        return moved ? moved : kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    }
    // A block from the C heap that grows large becomes a mapping: its bytes are copied
    // this once, while it is still small, and later resizes move its pages. (A shrink
    // stays in the C heap, which shrinks a block where it lies.)
    const size_t held = malloc_usable_size(memory);
    if (bytes >= kMappedOnResizeFrom && bytes > held) {
        void* mapped = MapBlock(bytes, true);
        if (!mapped) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
        std::memcpy(mapped, memory, held);
        std::free(memory);
        return mapped;
    }
#endif
    void* block = std::realloc(memory, bytes ? bytes : 1);
    if (!block) return kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != &g_processHeapTag) return kernel::Fail(ERROR_INVALID_HANDLE, FALSE);
#if defined(__GLIBC__)
    if (Mapping mapping; FindMapping(memory, &mapping)) {
        UnmapBlock(memory, mapping.length);
        return TRUE;
    }
#endif
    std::free(memory);
    return TRUE;
}
