// STAND-IN (settings application): calls of the settings screens whose owners
// (the XML services application) have not landed them yet. Each answers
// inertly and logs once; deleted when they land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void GUI_ClearDelayedRequest(void);

#ifdef __cplusplus
}
#endif
