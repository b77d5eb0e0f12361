// Command-line tools that stand apart from the game: the console texture
// export ("--dcpack").
//
// Usage: dc_export(input, output) from the command line, with no window and
// no game running. It opens the input as the process-wide pack (g_pack,
// replacing any pack that was open) and reads every entry into memory, closes
// it, converts the sprite sheets, and writes the new pack through a temporary
// file renamed over `output` (so a failed write leaves an older file, or the
// input itself, whole). Progress lines go to stdout and reasons to stderr.
// Returns the exit status: 0 done, 1 failed.
//
// Threads: called on one thread, which alone touches g_pack and prints. It
// starts the worker threads itself and joins them before returning; they
// share only the list of sheet jobs, take the next one through an atomic
// counter and each write just their own job's result, which the calling
// thread reads after the job's semaphore says it is done. The output is the
// same for any thread count.
#pragma once

#ifndef KBL_LAYER_TOOLS
#error "tools/tools.h: this library may not use src/tools/ (the layer rules are in CMakeLists.txt)"
#endif

// Converts the sheets of a pack into console textures; returns the exit status.
// The sheets are converted by several threads (KBL_THREADS, else one per
// logical core up to 8); the output is the same for any count.
int dc_export(const char *input_pack_path, const char *output_path);
// The same with an explicit thread count (below 2: all in the calling thread).
int dc_export_threads(const char *input_pack_path, const char *output_path, int threads);
