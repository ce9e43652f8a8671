// Base module: labelled memory. Every live block is tracked with its label and size, so blocks can
// be counted and listed by what they are for, and a block freed twice is logged and passed by
// instead of reaching the heap.
#include "base_local.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct BlockInfo {
    uint32_t size;
    std::string label;
    size_t mapped; // length of its own mapping (hugeBlock), 0 for a heap block
};

struct MemoryState {
    std::mutex lock;                             // the table, whichever thread allocates
    std::unordered_map<void*, BlockInfo> blocks; // SYS_MemGet adds, SYS_MemFree removes
};

// Never destroyed: exit procedures may still free blocks after static destruction, and blocks that
// live to the end stay reachable through the table.
MemoryState& memory = *new MemoryState;

// Blocks of a huge page or more get huge pages where the system offers them; a block the caller
// fills is not cleared first.
void* memGet(uint32_t size, const char* label, bool clear) {
    size_t mapped = 0;
    void* p = hugeBlock(size, &mapped, !clear);
    if (!p) {
        mapped = 0;
        p = clear ? calloc(size ? size : 1, 1) : malloc(size ? size : 1);
    }
    if (!p) {
        SYS_DbgPrintf("SYS_MemGet: out of memory for %u bytes (%s)\n", size, label ? label : "");
        return nullptr;
    }
    std::lock_guard<std::mutex> g(memory.lock);
    memory.blocks[p] = BlockInfo{size, label ? label : "", mapped};
    return p;
}

} // namespace

void memoryStart() {
    // Freed heap memory stays with the process for the next blocks: on virtual machines a first
    // write to a fresh page costs far more than a write to one the process has, and software GL
    // allocates and frees large buffers every frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

BASE_EXPORT void* SYS_MemGet(uint32_t size, const char* label) {
    return memGet(size, label, true);
}

BASE_EXPORT void* SYS_MemGetFilled(uint32_t size, const char* label) {
    return memGet(size, label, false);
}

BASE_EXPORT void SYS_MemFree(void** block) {
    if (!block || !*block) return;
    bool known;
    size_t mapped = 0;
    {
        std::lock_guard<std::mutex> g(memory.lock);
        auto it = memory.blocks.find(*block);
        known = it != memory.blocks.end();
        if (known) {
            mapped = it->second.mapped;
            memory.blocks.erase(it);
        }
    }
    if (!known)
        SYS_DbgPrintf("SYS_MemFree: %p is not a live block (freed twice?)\n", *block);
    else if (mapped)
        hugeBlockFree(*block, mapped);
    else
        free(*block);
    *block = nullptr;
}

BASE_EXPORT int32_t SYS_MemCount(const char* prefix, int64_t* bytes) {
    std::lock_guard<std::mutex> g(memory.lock);
    size_t plen = prefix ? strlen(prefix) : 0;
    int32_t count = 0;
    int64_t total = 0;
    for (const auto& [p, info] : memory.blocks) {
        if (plen && info.label.compare(0, plen, prefix) != 0) continue;
        count++;
        total += info.size;
    }
    if (bytes) *bytes = total;
    return count;
}

BASE_EXPORT void SYS_MemDump() {
    std::vector<BlockInfo> list;
    {
        std::lock_guard<std::mutex> g(memory.lock);
        for (const auto& [p, info] : memory.blocks)
            list.push_back(info);
    }
    SYS_DbgPrintf("SYS_MemDump: %d live blocks\n", static_cast<int>(list.size()));
    for (const BlockInfo& b : list)
        SYS_DbgPrintf("  %10u  %s\n", b.size, b.label.c_str());
}
