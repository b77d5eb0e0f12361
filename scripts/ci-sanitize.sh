#!/usr/bin/env bash
# Sanitizer builds for CI, each in its own build folder with clang:
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite (build-asan)
#   tsan: ThreadSanitizer, the tests whose code runs on more than one thread (build-tsan)
#   scripts/ci-sanitize.sh [asan|tsan|all]
# stb's decoders are compiled into these builds, so they are instrumented too.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
what="${1:-all}"

sdl_prefix=$(bash scripts/sdl3.sh | tail -n 1)
jobs="$(nproc)"

configure_and_build() {
    local dir="$1"
    shift
    local args=(-S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKBL_BENCH=OFF "$@")
    [ -n "$sdl_prefix" ] && args+=(-DCMAKE_PREFIX_PATH="$sdl_prefix")
    if command -v ccache >/dev/null 2>&1; then
        # Paths below the clone count relative to it, so every clone shares the cache.
        export CCACHE_BASEDIR="$root"
        args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    CC=clang CXX=clang++ cmake "${args[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy

if [ "$what" = asan ] || [ "$what" = all ]; then
    configure_and_build build-asan -DKBL_SANITIZE=ON
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    # SDL's off-screen driver loads Mesa's EGL and software rasteriser for a GL
    # context and unloads them at exit, before the leak check: what they keep
    # then shows as leaks from an unknown module. Loaded from the start they
    # stay mapped, their memory stays reachable, and any frame in them has a name.
    preload=""
    for lib in /usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0 /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so; do
        [ -f "$lib" ] && preload="$preload $lib"
    done
    (cd build-asan && LD_PRELOAD="${preload# }" ctest --output-on-failure -j"$jobs" --timeout 900)
    unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
fi

if [ "$what" = tsan ] || [ "$what" = all ]; then
    configure_and_build build-tsan -DKBL_TSAN=ON
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
    # The import job, the APK dropped on the running program and the audio
    # mixer are the places where threads share data.
    (cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 900 \
        -R 'ImportJob|DropImport|Audio')
fi
