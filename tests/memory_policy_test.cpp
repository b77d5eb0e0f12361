// A large block freed while smaller blocks after it are still in use must
// leave the process: a stage's sheets are decoded and dropped again all
// session long, and each one kept in the heap added a step to the resident
// size of a long session.
#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__)
#include <unistd.h>

static long resident_kib() {
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A sanitizer brings its own allocator, which keeps freed blocks on purpose.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KBL_OWN_ALLOCATOR 1
#endif
#endif
#if !defined(KBL_OWN_ALLOCATOR) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define KBL_OWN_ALLOCATOR 1
#endif
#ifndef KBL_OWN_ALLOCATOR
#define KBL_OWN_ALLOCATOR 0
#endif

TEST(MemoryPolicy, FreedSheetBuffersLeaveTheProcess) {
    if (KBL_OWN_ALLOCATOR) GTEST_SKIP() << "the C library's allocator is replaced by the sanitizer's";
    ASSERT_EQ(shell_memory_policy(), 1);
    const size_t SHEET = (size_t)2048 * 1024 * 4;  // one decoded 2048 x 1024 sheet
    std::vector<void *> kept;
    long before = resident_kib();
    ASSERT_GT(before, 0);
    // Decode, upload, free; meanwhile small things of the frame stay behind it.
    for (int round = 0; round < 6; round++) {
        void *sheet = malloc(SHEET - (size_t)round * 4096);
        ASSERT_NE(sheet, nullptr);
        memset(sheet, 0x5A, SHEET - (size_t)round * 4096);
        void *small = malloc(64);
        ASSERT_NE(small, nullptr);
        kept.push_back(small);
        free(sheet);
    }
    long after = resident_kib();
    for (void *p : kept) free(p);
    EXPECT_LT(after - before, 2048) << "resident " << before << " KiB before, " << after << " KiB after";
}
#endif
