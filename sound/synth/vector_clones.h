// The sound's hot loops are built twice on x86-64, for the processor every such machine has and
// for one with AVX2, and the one the machine can run is chosen when the program starts.
#pragma once

// SOUND_AVX2_BUILT: 1 where a function may be built for AVX2 beside the default (x86-64 with
// g++ or clang, and not under a sanitizer, which takes the clones apart), else 0.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define SOUND_AVX2_BUILT 1
#define SOUND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SOUND_AVX2_BUILT 0
#define SOUND_VECTOR_CLONES
#endif
