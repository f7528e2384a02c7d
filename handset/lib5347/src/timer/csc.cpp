#include "lib5347/timer.h"

L5347_API void CSC_Place_On_List(CSC_NODE** list, CSC_NODE* node) {
  if (!list || !node) return;
  if (!*list) {
    node->previous = node->next = node;
    *list = node;
    return;
  }
  CSC_NODE* head = *list;
  CSC_NODE* tail = head->previous;
  node->previous = tail;
  node->next = head;
  tail->next = node;
  head->previous = node;
}

L5347_API void CSC_Remove_From_List(CSC_NODE** list, CSC_NODE* node) {
  if (!list || !*list || !node) return;
  if (node->next == node) {
    if (*list == node) *list = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (*list == node) *list = node->next;
  }
  node->previous = node->next = nullptr;
}
