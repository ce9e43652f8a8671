// Base module: blocks on transparent huge pages. Why: a large scene load writes tens of megabytes
// of fresh memory, and on virtual machines the first write to each 4 KiB page (a fault, the page
// cleared, the host's own mapping) is what such a load spends most of its time on. A block of a
// huge page or more gets a mapping of its own, 2 MiB-aligned and marked for huge pages, so it
// faults once per 2 MiB. Sanitizer builds keep every block on the heap, where overruns show.
#include "base_local.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t HUGEPAGE = size_t(2) << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

bool hugePagesOffered() {
    static const bool offered = [] {
        if (SANITIZED) return false;
        FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        char text[128] = {};
        const bool read = fgets(text, sizeof text, f) != nullptr;
        fclose(f);
        return read && !strstr(text, "[never]");
    }();
    return offered;
}

} // namespace

// The tail beyond the last whole huge page stays in small pages, so nothing is wasted, except in a
// block its caller fills whole: there the tail's huge page is faulted in at once and the part past
// the block given back, which leaves the resident set as it was and spares the tail's small faults.
void* hugeBlock(size_t size, size_t* len, bool filled) {
    if (size < HUGEPAGE || !hugePagesOffered()) return nullptr;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t used = (size + page - 1) / page * page;
    const bool tail = filled && size % HUGEPAGE != 0;
    *len = tail ? (size / HUGEPAGE + 1) * HUGEPAGE : used;
    void* raw =
        mmap(nullptr, *len + HUGEPAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(raw), at = (start + HUGEPAGE - 1) & ~(HUGEPAGE - 1);
    if (at > start) munmap(raw, at - start);
    const size_t rest = start + *len + HUGEPAGE - (at + *len);
    if (rest) munmap(reinterpret_cast<void*>(at + *len), rest);
    uint8_t* block = reinterpret_cast<uint8_t*>(at);
    madvise(block, *len, MADV_HUGEPAGE);
    if (tail) {
        *reinterpret_cast<volatile uint8_t*>(block + size - 1) = 0;
        if (*len > used) madvise(block + used, *len - used, MADV_DONTNEED);
    }
    return block;
}

void hugeBlockFree(void* block, size_t len) {
    munmap(block, len);
}
