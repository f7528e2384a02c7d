// The counted variant of the balanced tree: every link also knows the size of its left subtree,
// so the tree answers its size and the element at a rank without walking.
#pragma once

#include "collections/dcfBBT.h"

template <class T>
struct dcfBBTCountedBase {
  uint32_t count = 0;
  dcfBBTCountedBase* up = nullptr;
  dcfBBTCountedBase* left = nullptr;
  dcfBBTCountedBase* right = nullptr;
  uint8_t side = 0;
  int8_t balance = 0;

  dcfBBTCountedBase() {}
  dcfBBTCountedBase(const dcfBBTCountedBase&) {}
  dcfBBTCountedBase& operator=(const dcfBBTCountedBase&) { return *this; }
  bool InTree() const { return up != nullptr; }
};

template <class T>
class dcfBBTCountedImp : public dcfBBTImpOf<dcfBBTCountedBase<T>, true> {};

template <class T>
class dcfBBTCountedNode : public dcfBBTNodeOf<dcfBBTCountedBase<T>, dcfBBTCountedImp<T>> {};

template <class T, class KEY, class I, class GETKEY, class COMPARE = dcfBBTCompare<KEY>>
class dcfBBTCounted
    : public dcfBBTTree<dcfBBTCountedImp<T>,
                        dcfBBTLink<T, I, dcfBBTCountedNode<T>, dcfBBTCountedBase<T>>, KEY, I,
                        GETKEY, COMPARE> {
  typedef dcfBBTLink<T, I, dcfBBTCountedNode<T>, dcfBBTCountedBase<T>> Conv;

 public:
  uint32_t Count() const { return this->m_header.count; }
  // The element of rank index (0 = smallest), or null past the end.
  I* GetAt(uint32_t index) const {
    if (index >= Count()) return nullptr;
    dcfBBTCountedBase<T>* n = this->m_header.left;
    while (index != n->count) {
      if (index < n->count) {
        n = n->left;
      } else {
        index -= n->count + 1;
        n = n->right;
      }
    }
    return Conv::ToElement(n);
  }
};
