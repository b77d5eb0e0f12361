// How freed memory goes back to the system. The program's large blocks come
// and go all session long: a stage's sheets decoded from the pack (several
// MiB each), the GL driver's copy of every texture, window surfaces after a
// resize or a full-screen switch. The GNU C library raises its mmap threshold
// to the size of each large block that is freed, so the next ones are carved
// from the heap, where a freed block below smaller live ones stays resident.
// Long sessions then grew in steps of a sheet's size while the memory in use
// stayed flat. With a fixed threshold every block from 256 KiB up has a
// mapping of its own that is returned when it is freed.
#include "app/app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int shell_memory_policy() {
#if defined(__GLIBC__)
    // Setting the threshold also ends the C library's own adjustment of it
    // and of the trim threshold, which keeps its default (128 KiB).
    return mallopt(M_MMAP_THRESHOLD, SHELL_MMAP_THRESHOLD) == 1;
#else
    return 0;
#endif
}
