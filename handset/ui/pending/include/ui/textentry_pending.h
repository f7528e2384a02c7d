// Stand-ins for what the text entry calls in parts not merged yet: the status
// line poster and the list texts of the list view. Each answers inertly and
// logs once; the lead removes this file when those parts land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A level-5 status text (id, duration in seconds).
void postStatusText(int id, int duration, const char* text);
struct ListView;
// Publishes the list texts (mode 1: ids, each with ":" and its value).
void GUI_UpdateMenuText(struct ListView* view, int mode);

#ifdef __cplusplus
}
#endif
