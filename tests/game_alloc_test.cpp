// A step allocates nothing: malloc and friends are counted while stepping.
//
// This file replaces the C allocation functions for the whole test program
// (glibc lets the executable interpose them) and forwards to glibc's own
// entry points; it counts only while a test switches counting on. Operator
// new ends in malloc, so it is covered too. Under AddressSanitizer or
// ThreadSanitizer the sanitizer owns these functions and the test is skipped.
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KBL_ALLOC_COUNTING 0
#endif
#endif
#if !defined(KBL_ALLOC_COUNTING) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define KBL_ALLOC_COUNTING 0
#endif
#if !defined(KBL_ALLOC_COUNTING) && defined(__GLIBC__)
#define KBL_ALLOC_COUNTING 1
#endif
#ifndef KBL_ALLOC_COUNTING
#define KBL_ALLOC_COUNTING 0
#endif

namespace {
std::atomic<int> g_alloc_counting{0};
std::atomic<long> g_alloc_calls{0};
}  // namespace

#if KBL_ALLOC_COUNTING
namespace {
void note_alloc() {
    if (g_alloc_counting.load(std::memory_order_relaxed)) g_alloc_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    note_alloc();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    note_alloc();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    note_alloc();
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
#endif

TEST(GameAlloc, StepsOfEveryStageAllocateNothing) {
    if (!KBL_ALLOC_COUNTING) GTEST_SKIP() << "allocation counting needs glibc without a sanitizer";
    GameState *s = game_fixture::state_buffer();

    // The counter itself works.
    g_alloc_calls = 0;
    g_alloc_counting = 1;
    void *volatile probe = malloc(16);
    g_alloc_counting = 0;
    free(probe);
    ASSERT_EQ(g_alloc_calls.load(), 1);

    for (int stage = 0; stage < 8; stage++) {
        game_reset(s, 31u + stage, stage);
        s->best_y = -60100;  // every height-driven hazard is on
        s->level = 1;
        g_alloc_calls = 0;
        g_alloc_counting = 1;
        for (int i = 0; i < 6000; i++) {
            if (i % 400 == 1) {
                s->flight = 1;
                s->flight_secs = 10;
                s->power = 1;
                s->power_secs = 10;
            }
            game_step(s, (i / 50) % 3 == 0 ? 0.5 : (i / 50) % 3 == 1 ? -0.5 : 0.95);
            s->event_count = 0;
            if (s->game_over) {
                game_reset(s, 31u + stage + i, stage);
                s->best_y = -60100;
            }
        }
        g_alloc_counting = 0;
        EXPECT_EQ(g_alloc_calls.load(), 0) << "stage " << stage;
    }
}
