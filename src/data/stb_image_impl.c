/* stb_image (PNG decoding and the zlib inflater the archive reader uses),
 * compiled from the system's stb header. Only sanitizer and fuzz builds
 * compile this file, so that the instrumentation reaches into the decoder;
 * release builds link the system's shared stb library instead. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
