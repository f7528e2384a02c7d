// The height-balanced (AVL) tree algorithms shared by the plain and the counted tree. They
// work on links only: removal compares no keys, and the header is the link whose up points to
// itself.
#pragma once

#include <cstdint>

#include "dcf/dcfAssert.h"

// The header's left link is the root, so the root has side 0 like any left child. Side 0 means
// left and 1 right; balance is the height of the right subtree minus that of the left, and stays
// within -1 to 1 between calls. A null up marks a link that is in no tree. In the counted form,
// count is the number of links in the left subtree, which makes the header's count the size of the
// tree. Insertion and removal change a leaf position, then climb, rotating where a balance reaches
// 2 or -2.
template <class Link, bool Counted>
class dcfBBTAlgorithms {
 public:
  static Link*& UP(Link* p) { return p->up; }
  static bool IsHeader(const Link* p) { return p->up == p; }

  static void InitHeader(Link* h) {
    h->up = h;
    h->left = nullptr;
    h->right = nullptr;
    h->side = 0;
    h->balance = 0;
    if constexpr (Counted) h->count = 0;
  }

  // Inserts p immediately before at (the header means the end).
  static void InsertAt(Link* p, Link* at) {
    dcfStdAssert(p != NULL);
    dcfStdAssert(UP(p) == NULL);
    Link* parent;
    uint8_t side;
    // The new link becomes a leaf right before at in order: its left child if that slot is free,
    // else the right child of the last link in its left subtree. For the header that subtree is
    // the whole tree, so p goes last.
    if (at->left == nullptr) {
      parent = at;
      side = 0;
    } else {
      parent = at->left;
      while (parent->right != nullptr) parent = parent->right;
      side = 1;
    }
    p->up = parent;
    p->left = nullptr;
    p->right = nullptr;
    p->side = side;
    p->balance = 0;
    if constexpr (Counted) p->count = 0;
    Child(parent, side) = p;

    Link* n = p;
    Link* climb = nullptr;
    // Climbs while subtrees grow. A parent that was balanced now leans and is one higher, so the
    // climb goes on; one that leaned the other way is level and ends it; one that leaned this way
    // is rotated back to its former height, which also ends it.
    for (;;) {
      Link* up = n->up;
      if (n->side == 0) {
        if constexpr (Counted) up->count += 1;
        if (IsHeader(up)) break;
        int old = up->balance;
        up->balance = static_cast<int8_t>(old - 1);
        if (old == 0) {
          n = up;
          continue;
        }
        climb = old == 1 ? up : FixLeftHeavyRoot(up);
        break;
      } else {
        int old = up->balance;
        up->balance = static_cast<int8_t>(old + 1);
        if (old == 0) {
          n = up;
          continue;
        }
        climb = old == -1 ? up : FixRightHeavyRoot(up);
        break;
      }
    }
    if constexpr (Counted) {
      // The loop has counted p up to climb only; the links above still need it. A null climb means
      // the header was reached and counted.
      if (climb != nullptr) AddToCountsAbove(climb, 1);
    }
  }

  static void Remove(Link* pRemove) {
    dcfStdAssert(pRemove != NULL);
    dcfStdAssert(UP(pRemove) != NULL);
    Link* x = pRemove;
    // Only leaves are ever detached. With two children, the successor s stands in for x; s has no
    // left child, so by balance its right child, if present, is a leaf, which is detached and
    // fills the place of s.
    if (x->left != nullptr && x->right != nullptr) {
      Link* s = x->right;
      while (s->left != nullptr) s = s->left;
      if (s->right != nullptr) {
        Link* r = s->right;
        DetachLeaf(r);
        TakePlace(r, s);
      } else {
        DetachLeaf(s);
      }
      // x is read only now, because rebalancing after the detach may have moved it and changed its
      // links, balance and count.
      TakePlace(s, x);
    } else if (x->left != nullptr) {
      // With no right subtree, balance allows the left one a height of 1, so this child is a leaf.
      Link* l = x->left;
      DetachLeaf(l);
      TakePlace(l, x);
    } else if (x->right != nullptr) {
      Link* r = x->right;
      DetachLeaf(r);
      TakePlace(r, x);
    } else {
      DetachLeaf(x);
    }
    // The null up is what lets the link be inserted again.
    x->up = nullptr;
    x->left = nullptr;
    x->right = nullptr;
  }

  // Clears every link, children before parents; the elements stay alive.
  static void UnlinkAll(Link* header) {
    Link* p = header->left;
    while (p != nullptr) {
      if (p->left != nullptr) {
        p = p->left;
      } else if (p->right != nullptr) {
        p = p->right;
      } else {
        Link* up = p->up;
        // Emptying the parent's slot turns the parent into a leaf step by step, so the walk needs
        // neither recursion nor a stack.
        Child(up, p->side) = nullptr;
        p->up = nullptr;
        p = IsHeader(up) ? nullptr : up;
      }
    }
    header->left = nullptr;
    if constexpr (Counted) header->count = 0;
  }

  static Link* First(Link* header) {
    Link* p = header->left;
    if (p == nullptr) return nullptr;
    while (p->left != nullptr) p = p->left;
    return p;
  }

  // In-order successor; null at the end.
  static Link* Next(Link* p) {
    if (p->right != nullptr) {
      p = p->right;
      while (p->left != nullptr) p = p->left;
      return p;
    }
    while (!IsHeader(p->up) && p->side == 1) p = p->up;
    // After climbing out of right children, p is a left child and its parent comes next. If that
    // parent is the header, p was the last link.
    Link* up = p->up;
    return IsHeader(up) ? nullptr : up;
  }

  // Right-heavy fix at a (balance +2). Returns whether the subtree got lower.
  static bool FixRightHeavy(Link* a) {
    Link* b = a->right;
    // b leans inwards, so a single rotation would not level the subtree; x, between a and b,
    // becomes its root.
    if (b->balance == -1) {
      Link* x = b->left;
      int xb = x->balance;
      // Comes first, as it reads a's parent and side, which SetChild overwrites below.
      Replace(a, x);
      Link* xl = x->left;
      Link* xr = x->right;
      SetChild(a, 1, xl);
      SetChild(b, 0, xr);
      SetChild(x, 0, a);
      SetChild(x, 1, b);
      // a receives x's left subtree and b its right one, so the side that was lower in x leaves
      // its new parent leaning away from it: with xb 1, a gets -1 and b 0.
      a->balance = xb == 1 ? -1 : 0;
      b->balance = xb == -1 ? 1 : 0;
      x->balance = 0;
      if constexpr (Counted) {
        // b loses x and x's left subtree, and x gains a and a's left subtree. With counts a 3, b
        // 5, x 2, the results are b 2 and x 6. b goes first because it needs the old count of x.
        b->count -= x->count + 1;
        x->count += a->count + 1;
      }
      return true;
    }
    Replace(a, b);
    SetChild(a, 1, b->left);
    SetChild(b, 0, a);
    if constexpr (Counted) b->count += a->count + 1;
    if (b->balance == 1) {
      a->balance = 0;
      b->balance = 0;
      return true;
    }
    // b was level, which happens only on removal. With heights 1 left of a and 2 for both children
    // of b, the subtree was 4 high and still is, so the caller stops climbing.
    a->balance = 1;
    b->balance = -1;
    return false;
  }

  // Mirror image: balance -2 at a.
  static bool FixLeftHeavy(Link* a) {
    Link* b = a->left;
    if (b->balance == 1) {
      Link* x = b->right;
      int xb = x->balance;
      if constexpr (Counted) {
        // a keeps only x's right subtree on its left, so b, x and both their left subtrees are
        // subtracted, using x's count before it changes.
        a->count -= b->count + x->count + 2;
        x->count += b->count + 1;
      }
      Replace(a, x);
      Link* xl = x->left;
      Link* xr = x->right;
      SetChild(b, 1, xl);
      SetChild(a, 0, xr);
      SetChild(x, 0, b);
      SetChild(x, 1, a);
      a->balance = xb == -1 ? 1 : 0;
      b->balance = xb == 1 ? -1 : 0;
      x->balance = 0;
      return true;
    }
    if constexpr (Counted) a->count -= b->count + 1;
    Replace(a, b);
    SetChild(a, 0, b->right);
    SetChild(b, 1, a);
    if (b->balance == -1) {
      a->balance = 0;
      b->balance = 0;
      return true;
    }
    a->balance = -1;
    b->balance = 1;
    return false;
  }

 private:
  static Link*& Child(Link* parent, uint8_t side) {
    return side == 0 ? parent->left : parent->right;
  }

  static void SetChild(Link* parent, uint8_t side, Link* child) {
    Child(parent, side) = child;
    if (child != nullptr) {
      child->up = parent;
      child->side = side;
    }
  }

  // Puts n where old is under old's parent.
  static void Replace(Link* old, Link* n) {
    Link* up = old->up;
    uint8_t side = old->side;
    Child(up, side) = n;
    n->up = up;
    n->side = side;
  }

  static Link* FixLeftHeavyRoot(Link* a) {
    // The rotation moves a down, so the slot above it is noted first and then read for the new
    // subtree root.
    Link* up = a->up;
    uint8_t side = a->side;
    FixLeftHeavy(a);
    return Child(up, side);
  }
  static Link* FixRightHeavyRoot(Link* a) {
    Link* up = a->up;
    uint8_t side = a->side;
    FixRightHeavy(a);
    return Child(up, side);
  }

  static void AddToCountsAbove(Link* c, int delta) {
    while (!IsHeader(c)) {
      Link* up = c->up;
      // Only a link reached from its left side holds c in its left subtree. The root is a left
      // child, so the header is adjusted too.
      if (c->side == 0) up->count += delta;
      c = up;
    }
  }

  // Takes a leaf out and rebalances upwards.
  static void DetachLeaf(Link* y) {
    Child(y->up, y->side) = nullptr;
    Link* n = y;
    Link* climb = nullptr;
    // Climbs while subtrees shrink. A parent that leaned towards the lost side becomes level and
    // lower, so the climb goes on; a level one now leans at the same height and ends it; one that
    // leaned away is rotated, and the climb goes on only if that made it lower.
    for (;;) {
      Link* up = n->up;
      if (n->side == 0) {
        if constexpr (Counted) up->count -= 1;
        if (IsHeader(up)) break;
        int old = up->balance;
        up->balance = static_cast<int8_t>(old + 1);
        if (old == -1) {
          n = up;
          continue;
        }
        if (old == 0) {
          climb = up;
          break;
        }
        Link* pu = up->up;
        uint8_t ps = up->side;
        bool lower = FixRightHeavy(up);
        n = Child(pu, ps);
        if (!lower) {
          climb = n;
          break;
        }
      } else {
        int old = up->balance;
        up->balance = static_cast<int8_t>(old - 1);
        if (old == 1) {
          n = up;
          continue;
        }
        if (old == 0) {
          climb = up;
          break;
        }
        Link* pu = up->up;
        uint8_t ps = up->side;
        bool lower = FixLeftHeavy(up);
        n = Child(pu, ps);
        if (!lower) {
          climb = n;
          break;
        }
      }
    }
    if constexpr (Counted) {
      if (climb != nullptr) AddToCountsAbove(climb, -1);
    }
  }

  // The substitute s takes the removed link's place with all its fields.
  static void TakePlace(Link* s, Link* x) {
    // s must already be detached: had it still been a child of x, the copied link would make s its
    // own child. Balance and count carry over because the shape below this place stays the same.
    s->up = x->up;
    s->left = x->left;
    s->right = x->right;
    s->side = x->side;
    s->balance = x->balance;
    if constexpr (Counted) s->count = x->count;
    if (s->left != nullptr) s->left->up = s;
    if (s->right != nullptr) s->right->up = s;
    Child(s->up, s->side) = s;
  }
};
