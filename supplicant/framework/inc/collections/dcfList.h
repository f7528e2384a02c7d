// Intrusive circular doubly linked list. An element embeds one dcfListNode<T> per list it can be
// in (T is a tag); the list only chains links and never allocates or deletes elements.
#pragma once

#include "collections/dcfNull.h"
#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"

template <class T>
class dcfListBase {
 public:
  dcfListBase() : m_pNext(nullptr), m_pPrev(nullptr) {}
  dcfListBase(const dcfListBase&) : dcfListBase() {}  // a copy is in no list
  dcfListBase& operator=(const dcfListBase&) { return *this; }

  bool InList() const { return m_pNext != nullptr; }
  void Remove() {
    dcfAssert(InList());
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pNext = nullptr;
    m_pPrev = nullptr;
  }
  dcfListBase* Next() const { return m_pNext; }
  dcfListBase* Previous() const { return m_pPrev; }

 protected:
  template <class, class>
  friend class dcfList;
  dcfListBase* m_pNext;
  dcfListBase* m_pPrev;
};

template <class T>
class dcfListNode : public dcfListBase<T> {
 public:
  dcfListNode() {}
  dcfListNode(const dcfListNode& other) : dcfListBase<T>(other) {}
  dcfListNode& operator=(const dcfListNode&) { return *this; }
  ~dcfListNode() {
    if (this->InList()) this->Remove();
  }
};

// I is the element type, derived from dcfListNode<T>; by default the element is its own tag.
template <class T, class I = T>
class dcfList {
 public:
  typedef dcfListBase<T> Link;

  dcfList() { m_head.m_pNext = m_head.m_pPrev = &m_head; }
  // Elements that outlive the list are unlinked, so they never point at a dead head.
  ~dcfList() {
    Link* p = m_head.m_pNext;
    while (p != &m_head) {
      Link* next = p->m_pNext;
      p->m_pNext = p->m_pPrev = nullptr;
      p = next;
    }
  }
  dcfList(const dcfList&) = delete;
  dcfList& operator=(const dcfList&) = delete;

  Link* Head() { return &m_head; }
  bool IsEmpty() const { return m_head.m_pNext == &m_head; }
  I* First() const { return ElementOf(m_head.m_pNext); }
  I* Last() const { return ElementOf(m_head.m_pPrev); }
  I* Next(const I* element) const { return ElementOf(LinkOf(element)->m_pNext); }

  // Links the element just before the position; the head as position appends at the tail.
  void InsertBefore(Link* position, I* element) {
    Link* p = LinkOf(element);
    if (p->InList()) dcfAssertionFailed(dcfAssertPlain, __FILE__, __LINE__, "!(p->InList())");
    p->m_pNext = position;
    p->m_pPrev = position->m_pPrev;
    position->m_pPrev->m_pNext = p;
    position->m_pPrev = p;
  }
  void InsertBefore(I* position, I* element) { InsertBefore(LinkOf(position), element); }
  void Append(I* element) { InsertBefore(&m_head, element); }
  void Prepend(I* element) { InsertBefore(m_head.m_pNext, element); }

  // Unlinks and returns the element; the head itself is not an element.
  I* Remove(Link* link) {
    if (link == &m_head) dcfThrow<dcfRangeException>(dcfRangeException(), __LINE__, __FILE__);
    link->Remove();
    return static_cast<I*>(static_cast<dcfListNode<T>*>(link));
  }
  I* Remove(I* element) { return Remove(LinkOf(element)); }

  static Link* LinkOf(const I* element) {
    return const_cast<Link*>(static_cast<const Link*>(static_cast<const dcfListNode<T>*>(element)));
  }

 private:
  I* ElementOf(const Link* link) const {
    if (link == &m_head) return nullptr;
    return static_cast<I*>(static_cast<dcfListNode<T>*>(const_cast<Link*>(link)));
  }

  Link m_head;
};
