/* Compiles one HLSL file into a C header holding its DXBC bytes as
 * "const BYTE g_main[]", the form SDL's Direct3D renderers include.
 * A Windows program: it calls D3DCompile of the d3dcompiler_47.dll beside it
 * (scripts/d3d11-shaders.sh runs it under Wine).
 *   hlslc SOURCE PROFILE OUT.h */
#include <windows.h>
#include <d3dcompiler.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hlslc SOURCE PROFILE OUT.h\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    static char src[1 << 20];
    size_t n = fread(src, 1, sizeof src, f);
    int too_big = !feof(f);
    fclose(f);
    if (too_big) {
        fprintf(stderr, "%s: larger than %u bytes\n", argv[1], (unsigned)sizeof src);
        return 1;
    }
    ID3DBlob *code = NULL, *messages = NULL;
    HRESULT hr = D3DCompile(src, n, argv[1], NULL, D3D_COMPILE_STANDARD_FILE_INCLUDE, "main", argv[2], 0, 0, &code,
                            &messages);
    if (messages) {
        fprintf(stderr, "%.*s\n", (int)messages->lpVtbl->GetBufferSize(messages),
                (const char *)messages->lpVtbl->GetBufferPointer(messages));
    }
    if (FAILED(hr) || !code) {
        fprintf(stderr, "%s: D3DCompile failed (0x%08lx)\n", argv[1], (unsigned long)hr);
        return 1;
    }
    const unsigned char *p = code->lpVtbl->GetBufferPointer(code);
    size_t size = code->lpVtbl->GetBufferSize(code);
    FILE *o = fopen(argv[3], "w");
    if (!o) {
        perror(argv[3]);
        return 1;
    }
    fprintf(o, "// %s, profile %s: %u bytes of DXBC\nconst BYTE g_main[] =\n{\n", argv[1], argv[2], (unsigned)size);
    for (size_t i = 0; i < size; i++)
        fprintf(o, "%s%3u%s", i % 16 == 0 ? "    " : "", p[i], i + 1 == size ? "\n" : i % 16 == 15 ? ",\n" : ", ");
    fprintf(o, "};\n");
    if (fclose(o) != 0) {
        perror(argv[3]);
        return 1;
    }
    printf("%s: %u bytes\n", argv[3], (unsigned)size);
    return 0;
}
