// kernel/heap.cpp: the process heap over the C heap. Any thread.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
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
// reserved for sizes the block has not reached.
constexpr SIZE_T kMappedOnResizeFrom = 256 * 1024;
constexpr SIZE_T kMappedFrom = SIZE_T{64} << 20;

// The mappings by their start, with their lengths; blocks from the C heap are not listed.
// The list is never destroyed, so blocks freed while the process exits are still found.
std::mutex g_mappingsLock;
std::map<uintptr_t, size_t>& Mappings() {
    static auto* mappings = new std::map<uintptr_t, size_t>;
    return *mappings;
}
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

// The sanitizers see only the block's bytes as usable, not the rest of its last page.
void MarkMappedBlock(void* block, SIZE_T bytes, size_t length) {
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<unsigned char*>(block) + bytes, length - bytes);
}

// The mapping's length, or 0 when the block is not a listed mapping.
size_t ListedLength(void* block) {
    // Mappings start on a page; most C heap blocks do not, and skip the lock.
    if (g_mappingCount.load(std::memory_order_acquire) == 0 || reinterpret_cast<uintptr_t>(block) % PageSize() != 0)
        return 0;
    std::lock_guard<std::mutex> hold(g_mappingsLock);
    auto found = Mappings().find(reinterpret_cast<uintptr_t>(block));
    return found == Mappings().end() ? 0 : found->second;
}

// A new mapping of `bytes`, zeroed, listed; null when it cannot be made or listed.
void* MapBlock(SIZE_T bytes) {
    const size_t length = MappedLength(bytes);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    try {
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        Mappings().emplace(reinterpret_cast<uintptr_t>(block), length);
        g_mappingCount.fetch_add(1, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        munmap(block, length);
        return nullptr;
    }
    MarkMappedBlock(block, bytes, length);
    return block;
}

void UnmapBlock(void* block, size_t length) {
    {
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        Mappings().erase(reinterpret_cast<uintptr_t>(block));
        g_mappingCount.fetch_sub(1, std::memory_order_release);
    }
    ASAN_UNPOISON_MEMORY_REGION(block, length);
    munmap(block, length);
}

// A listed mapping at a new size: its pages move, none is copied. Null on failure, the
// mapping unchanged.
void* RemapBlock(void* block, size_t length, SIZE_T bytes) {
    const size_t wanted = MappedLength(bytes);
    if (wanted == length) {
        MarkMappedBlock(block, bytes, length);
        return block;
    }
    void* moved = mremap(block, length, wanted, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    // The marks of the range the pages left go with it.
    ASAN_UNPOISON_MEMORY_REGION(block, length);
    {
        // Relisting reuses the entry's node, so it cannot fail.
        std::lock_guard<std::mutex> hold(g_mappingsLock);
        auto entry = Mappings().extract(reinterpret_cast<uintptr_t>(block));
        entry.key() = reinterpret_cast<uintptr_t>(moved);
        entry.mapped() = wanted;
        Mappings().insert(std::move(entry));
    }
    MarkMappedBlock(moved, bytes, wanted);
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
        void* mapped = MapBlock(bytes);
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
    if (const size_t length = ListedLength(memory)) {
        void* moved = RemapBlock(memory, length, bytes);
        return moved ? moved : kernel::Fail(ERROR_NOT_ENOUGH_MEMORY, LPVOID(nullptr));
    }
    // A block from the C heap that grows large becomes a mapping: its bytes are copied
    // this once, while it is still small, and later resizes move its pages. (A shrink
    // stays in the C heap, which shrinks a block where it lies.)
    const size_t held = malloc_usable_size(memory);
    if (bytes >= kMappedOnResizeFrom && bytes > held) {
        void* mapped = MapBlock(bytes);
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
    if (const size_t length = ListedLength(memory)) {
        UnmapBlock(memory, length);
        return TRUE;
    }
#endif
    std::free(memory);
    return TRUE;
}
