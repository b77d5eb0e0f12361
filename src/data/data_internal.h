// What only the data library's own files share: the two files' magic
// values, the help pages' defaults and loading (done by atlas_load), and
// removing a file by UTF-8 path.
#pragma once
#if !defined(KBL_INSIDE_DATA) && !defined(KBL_INSIDE_TESTS)
#error "data/data_internal.h: other libraries may not use src/data/ internal headers"
#endif

#include "data/data.h"

#define PACK_MAGIC "KBLPACK1"
#define SAVE_MAGIC 0x4B424C31u  // the bytes "1LBK" read as one little-endian value

void help_defaults(HelpPage pages[HELP_PAGE_COUNT]);
// Fills g_help from "lang/language.eng" (the defaults where it gives none).
void help_load();

// Removes a file by UTF-8 path (wide-character calls on Windows); 1 when removed.
int file_remove(const char *path);
