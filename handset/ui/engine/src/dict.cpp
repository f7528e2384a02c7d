// Dict over a process-wide pool of nodes that grows 30 at a time from GUI
// memory and is never returned to the heap.
#include "ui/dict.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "lib5347/gui_msg.h"
#include "ui/guilock.h"

namespace {

using hs::ui::GuiLockGuard;

constexpr int kBlockNodes = 30;
Dict* gPool = nullptr;
// Counts every change to any dictionary's keys or values, so that an index
// of one is never used after a change.
std::atomic<uint64_t> gChanges{0};

void changed() {
  gChanges.fetch_add(1, std::memory_order_relaxed);
}

void initHead(Dict* d) {
  std::memset(d, 0, sizeof(*d));
  d->prev = d;
  d->next = d;
}

void linkBefore(DictNode* at, DictNode* n) {
  n->next = at;
  n->prev = at->prev;
  at->prev->next = n;
  at->prev = n;
}

void unlink(DictNode* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->prev = n->next = nullptr;
}

void release(DictNode* n) {
  std::memset(n, 0, sizeof(*n));
  linkBefore(gPool->next, n);
}

// A zero-filled node, or null when GUI memory is exhausted. Lock held.
DictNode* takeNode() {
  if (gPool == nullptr) {
    gPool = static_cast<Dict*>(GUI_malloc(sizeof(Dict)));
    if (gPool == nullptr) return nullptr;
    initHead(gPool);
  }
  if (gPool->next == gPool) {
    auto* block = static_cast<DictNode*>(GUI_malloc(sizeof(DictNode) * kBlockNodes));
    if (block == nullptr) return nullptr;
    for (int i = 0; i < kBlockNodes; ++i) release(&block[i]);
  }
  DictNode* n = gPool->next;
  unlink(n);
  std::memset(n, 0, sizeof(*n));
  return n;
}

DictNode* find(Dict* d, const void* key) {
  for (DictNode* n = d->next; n != d; n = n->next) {
    if ((d->compare(key, n->key) & 0xFF) != 0) return n;
  }
  return nullptr;
}

void freeNode(Dict* d, DictNode* n) {
  changed();
  unlink(n);
  if (n->key != n->value && d->freeKey != nullptr) d->freeKey(n->key);
  if (d->freeValue != nullptr) d->freeValue(n->value);
  release(n);
}

void insert(Dict* d, void* key, void* value, bool front) {
  DictNode* n = takeNode();
  if (n == nullptr) return;
  changed();
  n->key = key;
  n->value = value;
  linkBefore(front ? d->next : d, n);
}

}  // namespace

extern "C" {

int Dict_CompareStrings(const void* sought, const void* key) {
  if (sought == nullptr || key == nullptr) return sought == key;
  return std::strcmp(static_cast<const char*>(sought), static_cast<const char*>(key)) == 0;
}

int Dict_ComparePointers(const void* sought, const void* key) {
  return sought == key;
}

Dict* Dict_Create(DictCompare compare, DictFree freeKey, DictFree freeValue) {
  GuiLockGuard lock;
  auto* d = static_cast<Dict*>(GUI_malloc(sizeof(Dict)));
  if (d == nullptr) return nullptr;
  initHead(d);
  d->compare = compare != nullptr ? compare : Dict_ComparePointers;
  d->freeKey = freeKey;
  d->freeValue = freeValue;
  return d;
}

Dict* Dict_CreateStrings(void) {
  return Dict_Create(Dict_CompareStrings, GUI_free, GUI_free);
}

void Dict_Destroy(Dict* dict) {
  if (dict == nullptr) return;
  GuiLockGuard lock;
  while (dict->next != dict) freeNode(dict, dict->next);
  changed();
  GUI_free(dict);
}

void List_Push(Dict* list, void* element) {
  if (list == nullptr) return;
  GuiLockGuard lock;
  insert(list, element, element, true);
}

void List_AppendTo(Dict* list, void* element) {
  if (list == nullptr) return;
  GuiLockGuard lock;
  insert(list, element, element, false);
}

void* List_PopFront(Dict* list) {
  if (list == nullptr) return nullptr;
  GuiLockGuard lock;
  if (list->next == list) return nullptr;
  DictNode* n = list->next;
  void* value = n->value;
  changed();
  unlink(n);
  release(n);
  return value;
}

void* List_PeekFront(Dict* list) {
  if (list == nullptr) return nullptr;
  GuiLockGuard lock;
  return list->next == list ? nullptr : list->next->value;
}

void* List_PeekSecond(Dict* list) {
  if (list == nullptr) return nullptr;
  GuiLockGuard lock;
  if (list->next == list || list->next->next == list) return nullptr;
  return list->next->next->value;
}

void Dict_Put(Dict* dict, void* key, void* value) {
  if (dict == nullptr) return;
  GuiLockGuard lock;
  DictNode* n = find(dict, key);
  if (n != nullptr) {
    if (key != n->key && key != value && dict->freeKey != nullptr) dict->freeKey(key);
    if (value != n->value && dict->freeValue != nullptr) dict->freeValue(n->value);
    changed();
    n->value = value;
    return;
  }
  DictNode* fresh = takeNode();
  if (fresh == nullptr) {
    if (key != value && dict->freeKey != nullptr) dict->freeKey(key);
    if (dict->freeValue != nullptr) dict->freeValue(value);
    return;
  }
  changed();
  fresh->key = key;
  fresh->value = value;
  linkBefore(dict, fresh);
}

void Dict_SetString(Dict* dict, const char* key, const char* value) {
  if (dict == nullptr || key == nullptr) return;
  if (value == nullptr) value = "";
  size_t kn = std::strlen(key) + 1;
  size_t vn = std::strlen(value) + 1;
  char* k = static_cast<char*>(GUI_malloc(kn));
  char* v = static_cast<char*>(GUI_malloc(vn));
  if (k == nullptr || v == nullptr) {
    GUI_free(k);
    GUI_free(v);
    return;
  }
  std::memcpy(k, key, kn);
  std::memcpy(v, value, vn);
  Dict_Put(dict, k, v);
}

void* Dict_Get(Dict* dict, const void* key) {
  if (dict == nullptr) return nullptr;
  GuiLockGuard lock;
  DictNode* n = find(dict, key);
  return n != nullptr ? n->value : nullptr;
}

void Dict_Remove(Dict* dict, const void* key) {
  if (dict == nullptr) return;
  GuiLockGuard lock;
  DictNode* n = find(dict, key);
  if (n != nullptr) freeNode(dict, n);
}

void List_RemoveElement(Dict* list, const void* element) {
  if (list == nullptr) return;
  GuiLockGuard lock;
  for (DictNode* n = list->next; n != list; n = n->next) {
    if (n->value == element) {
      changed();
      unlink(n);
      release(n);
      return;
    }
  }
}

int Dict_Count(Dict* dict) {
  if (dict == nullptr) return 0;
  GuiLockGuard lock;
  int count = 0;
  for (DictNode* n = dict->next; n != dict; n = n->next) ++count;
  return count;
}

DictIter* Dict_IterBegin(Dict* dict) {
  GuiLockGuard lock;
  DictNode* it = takeNode();
  if (it == nullptr) return nullptr;
  it->key = dict;
  it->value = dict != nullptr && dict->next != dict ? dict->next : nullptr;
  return it;
}

int Dict_IterDone(DictIter* it) {
  return it == nullptr || it->key == nullptr || it->value == nullptr;
}

void* Dict_IterKey(DictIter* it) {
  return Dict_IterDone(it) ? nullptr : static_cast<DictNode*>(it->value)->key;
}

void* Dict_IterValue(DictIter* it) {
  return Dict_IterDone(it) ? nullptr : static_cast<DictNode*>(it->value)->value;
}

DictIter* Dict_IterNext(DictIter* it) {
  if (Dict_IterDone(it)) return it;
  DictNode* next = static_cast<DictNode*>(it->value)->next;
  it->value = next == it->key ? nullptr : next;
  return it;
}

void Dict_IterEnd(DictIter* it) {
  if (it == nullptr) return;
  GuiLockGuard lock;
  release(it);
}

}  // extern "C"

struct DictIndex::Map {
  std::unordered_map<std::string_view, const char*> values;
};

DictIndex::DictIndex(Dict* dict) : dict_(dict) {}

DictIndex::~DictIndex() {
  delete map_;
}

const char* DictIndex::get(const char* key) {
  if (dict_ == nullptr || key == nullptr) return nullptr;
  if (dict_->compare != Dict_CompareStrings) return static_cast<const char*>(Dict_Get(dict_, key));
  const uint64_t now = gChanges.load(std::memory_order_relaxed);
  if (map_ == nullptr || built_ != now) {
    GuiLockGuard lock;
    if (map_ == nullptr) map_ = new Map;
    map_->values.clear();
    // The first node of a key is the one a look-up finds.
    for (DictNode* n = dict_->next; n != dict_; n = n->next)
      if (n->key != nullptr)
        map_->values.emplace(static_cast<const char*>(n->key), static_cast<const char*>(n->value));
    built_ = now;
  }
  auto it = map_->values.find(key);
  return it != map_->values.end() ? it->second : nullptr;
}

const char* param(Dict* d, const char* name) {
  return static_cast<const char*>(Dict_Get(d, name));
}
