// Intrusive height-balanced binary search tree. An element embeds a dcfBBTNode<T> per tree it
// can be in (T is a tag); the tree chains links, never allocates, copies or deletes elements.
//
//   dcfBBT<T, KEY, I, GETKEY, COMPARE>
//     GETKEY::GetKey(const I*) returns const KEY*;
//     COMPARE::Compare(const KEY*, const KEY*) returns -1, 0 or 1.
#pragma once

#include <cstdint>

#include "collections/dcfBBTAlgorithms.h"
#include "collections/dcfNull.h"
#include "dcf/dcfPrimitiveArray.h"

template <class T>
struct dcfBBTBase {
  dcfBBTBase* up = nullptr;
  dcfBBTBase* left = nullptr;
  dcfBBTBase* right = nullptr;
  uint8_t side = 0;
  int8_t balance = 0;

  dcfBBTBase() {}
  dcfBBTBase(const dcfBBTBase&) {}  // a copy is in no tree
  dcfBBTBase& operator=(const dcfBBTBase&) { return *this; }
  bool InTree() const { return up != nullptr; }
};

// The header of a tree and the link operations on it, shared by the plain and the counted tree.
template <class LINK, bool COUNTED>
class dcfBBTImpOf {
 public:
  typedef LINK Link;
  typedef dcfBBTAlgorithms<Link, COUNTED> Algorithms;

  dcfBBTImpOf() { Algorithms::InitHeader(&m_header); }
  ~dcfBBTImpOf() { UnlinkAll(); }
  dcfBBTImpOf(const dcfBBTImpOf&) = delete;
  dcfBBTImpOf& operator=(const dcfBBTImpOf&) = delete;

  void UnlinkAll() { Algorithms::UnlinkAll(&m_header); }
  static void InsertAt(Link* p, Link* at) { Algorithms::InsertAt(p, at); }
  static void Remove(Link* pRemove) { Algorithms::Remove(pRemove); }
  Link* Header() { return &m_header; }
  const Link* Root() const { return m_header.left; }
  bool IsEmpty() const { return m_header.left == nullptr; }

 protected:
  Link m_header;
};

template <class T>
class dcfBBTImp : public dcfBBTImpOf<dcfBBTBase<T>, false> {};

// The link an element embeds; a destroyed element leaves its tree (IMP's Remove).
template <class LINK, class IMP>
class dcfBBTNodeOf : public LINK {
 public:
  dcfBBTNodeOf() {}
  dcfBBTNodeOf(const dcfBBTNodeOf& other) : LINK(other) {}
  dcfBBTNodeOf& operator=(const dcfBBTNodeOf&) { return *this; }
  ~dcfBBTNodeOf() {
    if (this->InTree()) IMP::Remove(this);
  }
};

template <class T>
class dcfBBTNode : public dcfBBTNodeOf<dcfBBTBase<T>, dcfBBTImp<T>> {};

// Converts between an element and its link of tag T.
template <class T, class I, class Node = dcfBBTNode<T>, class Link = dcfBBTBase<T>>
struct dcfBBTLink {
  static Link* ToLink(const I* element) {
    return const_cast<Link*>(static_cast<const Link*>(static_cast<const Node*>(element)));
  }
  static I* ToElement(Link* link) {
    return link == nullptr ? nullptr : static_cast<I*>(static_cast<Node*>(link));
  }
};

// The typed tree over an Imp (plain or counted).
template <class Imp, class Conv, class KEY, class I, class GETKEY, class COMPARE>
class dcfBBTTree : public Imp {
 public:
  typedef typename Imp::Link Link;
  typedef typename Imp::Algorithms Algorithms;

  // A new element goes before the elements with an equal key.
  void Insert(I* p) {
    dcfStdAssert(p != NULL);
    I* at = LowerBound(GETKEY::GetKey(p));
    Imp::InsertAt(Conv::ToLink(p), at != nullptr ? Conv::ToLink(at) : &this->m_header);
  }
  // Immediately before the position (before the end when null).
  void InsertAt(I* p, I* position) {
    dcfStdAssert(p != NULL);
    Imp::InsertAt(Conv::ToLink(p), position != nullptr ? Conv::ToLink(position) : &this->m_header);
  }
  void Remove(I* p) {
    dcfStdAssert(p != NULL);
    Imp::Remove(Conv::ToLink(p));
  }
  static bool InTree(const I* p) { return Conv::ToLink(p)->up != nullptr; }

  // The first element whose key is not below key, or null.
  I* LowerBound(const KEY* key) const {
    Link* n = this->m_header.left;
    Link* result = nullptr;
    while (n != nullptr) {
      if (COMPARE::Compare(GETKEY::GetKey(Conv::ToElement(n)), key) < 0) {
        n = n->right;
      } else {
        result = n;
        n = n->left;
      }
    }
    return Conv::ToElement(result);
  }
  I* Find(const KEY* key, bool& found) const {
    I* p = LowerBound(key);
    found = p != nullptr && COMPARE::Compare(GETKEY::GetKey(p), key) == 0;
    return p;
  }
  I* Find(const KEY* key) const {
    bool found;
    I* p = Find(key, found);
    return found ? p : nullptr;
  }

  I* First() const {
    return Conv::ToElement(Algorithms::First(const_cast<Link*>(&this->m_header)));
  }
  I* Next(const I* p) const { return Conv::ToElement(Algorithms::Next(Conv::ToLink(p))); }

  // Destroys and frees every element (each node's destructor takes it out of the tree).
  void DeleteAll() {
    while (I* p = First()) delete p;
  }
};

template <class T, class KEY, class I, class GETKEY, class COMPARE = dcfBBTCompare<KEY>>
class dcfBBT : public dcfBBTTree<dcfBBTImp<T>, dcfBBTLink<T, I>, KEY, I, GETKEY, COMPARE> {};
