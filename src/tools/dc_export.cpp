// Console texture export ("--dcpack"). Interim version: reports that the
// export is not part of this build and fails, so no half-written pack appears.
#include "tools/tools.h"

#include <cstdio>

int dc_export(const char *input_pack_path, const char *output_path) {
    (void)output_path;
    printf("console texture export is not available in this build (input %s)\n",
           input_pack_path ? input_pack_path : "(none)");
    return 1;
}
