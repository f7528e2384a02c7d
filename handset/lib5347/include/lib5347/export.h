// Marks a function that lib5347 exports with C linkage.
#pragma once

#ifdef __cplusplus
#define L5347_EXTERN_C extern "C"
#else
#define L5347_EXTERN_C
#endif

#define L5347_API L5347_EXTERN_C __attribute__((visibility("default")))

// Declares data that lib5347 exports (its definition uses L5347_API).
#ifdef __cplusplus
#define L5347_DATA extern "C" __attribute__((visibility("default")))
#else
#define L5347_DATA extern __attribute__((visibility("default")))
#endif

// "5347": lets loaders and tests check that the library loaded.
L5347_API const char* lib5347_version(void);
