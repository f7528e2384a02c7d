// Dict: the one container of the user interface, a ring of {key, value} nodes
// used as a list and as a dictionary. Lookup returns the first match; walks
// visit nodes in insertion order. Locked operations take the GUI lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DictNode Dict;
typedef struct DictNode DictIter;

// True (in the low byte) when the sought key matches a node's key.
typedef int (*DictCompare)(const void* sought, const void* key);
typedef void (*DictFree)(void* object);

struct DictNode {
  struct DictNode* prev;
  struct DictNode* next;
  void* key;
  void* value;
  // Heads only.
  DictCompare compare;
  DictFree freeKey;
  DictFree freeValue;
};

int Dict_CompareStrings(const void* sought, const void* key);
int Dict_ComparePointers(const void* sought, const void* key);

Dict* Dict_Create(DictCompare compare, DictFree freeKey, DictFree freeValue);
Dict* Dict_CreateStrings(void);
void Dict_Destroy(Dict* dict);
void List_Push(Dict* list, void* element);
void List_AppendTo(Dict* list, void* element);
void* List_PopFront(Dict* list);
void* List_PeekFront(Dict* list);
void* List_PeekSecond(Dict* list);
// Takes ownership of both pointers in every case: a replaced value and a
// duplicate key are freed, and both are freed when no node can be had. A
// pointer equal to the stored one is never freed.
void Dict_Put(Dict* dict, void* key, void* value);
void Dict_SetString(Dict* dict, const char* key, const char* value);
void* Dict_Get(Dict* dict, const void* key);
void Dict_Remove(Dict* dict, const void* key);
// Removes the first node whose value is the element, without freeing it.
void List_RemoveElement(Dict* list, const void* element);
int Dict_Count(Dict* dict);

DictIter* Dict_IterBegin(Dict* dict);
int Dict_IterDone(DictIter* it);
void* Dict_IterKey(DictIter* it);
void* Dict_IterValue(DictIter* it);
DictIter* Dict_IterNext(DictIter* it);
void Dict_IterEnd(DictIter* it);

#ifdef __cplusplus
}

// A request's parameter as text; null when the dictionary or the name is not there.
const char* param(Dict* d, const char* name);
#endif

#ifdef __cplusplus
#include <cstdint>
// Look-ups in a string dictionary in constant time, for a caller that looks
// up many keys at once (a card's parameters while its markup is read). It
// answers as Dict_Get does: it is rebuilt after any change to a dictionary.
class DictIndex {
 public:
  explicit DictIndex(Dict* dict);
  ~DictIndex();
  DictIndex(const DictIndex&) = delete;
  DictIndex& operator=(const DictIndex&) = delete;
  Dict* dict() const { return dict_; }
  const char* get(const char* key);

 private:
  struct Map;
  Dict* dict_;
  Map* map_ = nullptr;
  uint64_t built_ = 0;
};
#endif
