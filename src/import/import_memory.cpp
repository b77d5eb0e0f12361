// Large blocks for the archive and the unpacked entries. An import holds a
// few tens of megabytes at once; taking them from the system as big regions
// backed by huge pages where the platform offers them keeps the first touch
// of every 4 KiB page from costing a fault of its own.
#include "import/import_internal.h"

#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t IMPORT_BIG_MIN = 1u << 20;       // below this, plain malloc
constexpr size_t IMPORT_ARENA_BLOCK = 32u << 20;  // arena blocks grow in these steps
constexpr size_t IMPORT_HUGE_PAGE = 2u << 20;

}  // namespace

void *import_big_alloc(size_t size) {
#ifdef __linux__
    if (size >= IMPORT_BIG_MIN) {
        size_t len = (size + IMPORT_HUGE_PAGE - 1) & ~(IMPORT_HUGE_PAGE - 1);
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        madvise(p, len, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
        return p;
    }
#endif
    return malloc(size ? size : 1);
}

void import_big_free(void *p, size_t size) {
    if (!p) return;
#ifdef __linux__
    if (size >= IMPORT_BIG_MIN) {
        size_t len = (size + IMPORT_HUGE_PAGE - 1) & ~(IMPORT_HUGE_PAGE - 1);
        munmap(p, len);
        return;
    }
#endif
    (void)size;
    free(p);
}

uint8_t *import_arena_reserve(ImportArena *arena, uint64_t size) {
    if (size > (uint64_t)SIZE_MAX / 2) return nullptr;
    if (arena->count > 0) {
        ImportArenaBlock *top = &arena->blocks[arena->count - 1];
        if (size <= top->size - top->used) return top->base + top->used;
    }
    if (arena->count == arena->capacity) {
        int cap = arena->capacity ? arena->capacity * 2 : 8;
        ImportArenaBlock *grown = (ImportArenaBlock *)realloc(arena->blocks, (size_t)cap * sizeof(ImportArenaBlock));
        if (!grown) return nullptr;
        arena->blocks = grown;
        arena->capacity = cap;
    }
    size_t block = size > IMPORT_ARENA_BLOCK ? (size_t)size : IMPORT_ARENA_BLOCK;
    uint8_t *base = (uint8_t *)import_big_alloc(block);
    if (!base) return nullptr;
    arena->blocks[arena->count++] = ImportArenaBlock{base, block, 0};
    return base;
}

void import_arena_commit(ImportArena *arena, uint64_t size) {
    ImportArenaBlock *top = &arena->blocks[arena->count - 1];
    // Keep 16-byte alignment for whatever comes next.
    uint64_t step = (size + 15) & ~(uint64_t)15;
    top->used += step < top->size - top->used ? (size_t)step : top->size - top->used;
}

void import_arena_free(ImportArena *arena) {
    for (int i = 0; i < arena->count; i++) import_big_free(arena->blocks[i].base, arena->blocks[i].size);
    free(arena->blocks);
    memset(arena, 0, sizeof *arena);
}
