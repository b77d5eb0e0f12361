// Command-line tools that stand apart from the game.
#pragma once

// Converts the sheets of a pack into console textures; returns the exit status.
int dc_export(const char *input_pack_path, const char *output_path);
