/* stb_vorbis compiled from the system's stb header, for sanitizer and fuzz
 * builds only (see stb_image_impl.c); release builds link the shared library.
 * Without STB_VORBIS_HEADER_ONLY the header carries the implementation. */
#include <stb/stb_vorbis.h>
