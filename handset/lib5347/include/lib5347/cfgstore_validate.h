// Field rules of the settings groups. A check stops at the first failing rule,
// records it in cfg_errno and returns 0; a passing check returns 1 and leaves
// cfg_errno alone. The writers log the rule's message and store anyway.
#pragma once

#include "lib5347/export.h"

#ifdef __cplusplus
#define CFG_DATA_API extern "C" __attribute__((visibility("default")))
#else
#define CFG_DATA_API extern __attribute__((visibility("default")))
#endif

// The last failed rule: an index into cfg_errs (0 means none yet).
CFG_DATA_API int cfg_errno;
// One message per rule; cfg_errs[0] is "no error". CFG_ERR_COUNT entries.
CFG_DATA_API const char* const cfg_errs[];
CFG_DATA_API const int CFG_ERR_COUNT;

// The message of an error number ("unknown error" outside the table).
L5347_API const char* cfg_strerror(int error);

// Checks a whole group of the given type (0 WLAN profile, 2 network profile,
// 3, 4, 6, 7, 8, 9, 12, 13, 14, 15, 16). 1 passes; 0 fails (cfg_errno set).
// A type without rules passes.
L5347_API int cfg_validate(int type, const void* group);
// The prompted credentials' rules: texts of at most 63 printable characters
// within their 64-byte fields.
L5347_API int cfg_validate_prompt_user(const void* field64);
L5347_API int cfg_validate_prompt_password(const void* field64);
