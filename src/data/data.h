// Game data: the pack reader, asset lookup and the map index.
#pragma once

#include <cstddef>
#include <cstdint>

#define PACK_MAGIC "KBLPACK1"
#define PACK_MAX_ENTRIES 4096
#define PACK_NAME_MAX 55

struct PackEntry {
    char name[PACK_NAME_MAX + 1];
    uint32_t offset;
    uint32_t size;
};

struct SDL_IOStream;

struct Pack {
    char path[512];
    int entry_count;
    PackEntry *entries;
    SDL_IOStream *stream;
};

extern Pack g_pack;

// Level map handed to the simulation by name.
struct MapEntry {
    char name[32];
    uint32_t size;
    uint8_t *bytes;
};

int pack_open(const char *path);
// Same as pack_open on an already open stream, which the pack takes over (closed on failure).
int pack_open_stream(SDL_IOStream *io, const char *path);
void pack_close();
const PackEntry *pack_find(const char *name);
uint8_t *pack_read(const char *name, size_t *out_size);
uint8_t *asset_read(const char *name, size_t *out_size);
void maps_index_build();
int maps_count();
const MapEntry *maps_table();

// Sprite atlas and help texts (the atlas loader also reloads the help texts).
void atlas_load();
void help_load();
