// List-view navigation: up and down by item (scrolling by line where an item
// is taller than the page), the grid layouts' menu rows, accept, menu
// positions, selection by typed number with its 700-ms window, and the
// paging of the directory screens, whose card holds one page of a longer
// list: there the cursor moves through the directory and the screen is built
// again around it.
#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/callstate.h"
#include "lib5347/perdir.h"
#include "ui/appmgr.h"
#include "ui/engine_state.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/textentry.h"
#include "upcalls.h"

namespace {

ListItem* itemAt(ListView* v, int cursor) {
  return cursor > 0 && cursor <= v->itemCount ? v->items[cursor - 1] : nullptr;
}

void postItem(ListItem* item, const GuiString& request, Dict* extra = nullptr) {
  if (item == nullptr || request.isEmpty()) return;
  GuiString text{};
  text.assign(request.text());
  GUI_PostRequest(item->app, text.text(), item->name.text(), item->value.text(), extra);
  text.clear();
}

void postWindowHilite(ListView* v) {
  if (v->onhilite.isEmpty()) return;
  GuiString text{};
  text.assign(v->onhilite.text());
  GUI_PostRequest(GUI_Layer(3)->owner, text.text(), nullptr, nullptr, nullptr);
  text.clear();
}

int lineBound(const ListView* v) {
  return v->lineMenuCount == LINE_NONE ? v->lineCount : v->lineMenuCount;
}

bool selectable(const ListItem* item) {
  return (item->flags & ITEM_NOT_SELECTABLE) == 0 &&
         (item->flags == 0 || (item->flags & ITEM_SELECTABLE_BITS) != 0);
}

bool idleWithMedia() {
  const GuiTaskState* st = GUI_TaskState();
  return st->idleShowing && st->callMediaActive;
}

void keyUp(ListView* v) {
  if (v->layout == 2 || v->layout == 3) {
    if (v->firstMenuRow == 0) return;
    --v->firstMenuRow;
    v->cursor = 1;
    v->cursorLine = 0;
    return;
  }
  if (v->itemCount == 0) {
    if (v->firstVisible > 0) --v->firstVisible;
    return;
  }
  ListItem* cur = itemAt(v, v->cursor);
  if (cur != nullptr && !cur->onnavup.isEmpty()) {
    postItem(cur, cur->onnavup);
    return;
  }
  if (cur != nullptr && cur->firstLine < v->firstVisible) {
    --v->firstVisible;
    return;
  }
  if (v->cursor <= 1) {
    // Nothing above: scroll what is left, leaving the page clears the cursor.
    if (v->firstVisible > 0) {
      --v->firstVisible;
      if (cur != nullptr && cur->firstLine >= v->firstVisible + ROWS_PER_PAGE) {
        v->cursor = 0;
        postWindowHilite(v);
      }
    } else if (cur == nullptr && v->itemCount > 0) {
      v->cursor = 1;
    }
    return;
  }
  ListItem* prev = itemAt(v, v->cursor - 1);
  if (prev == nullptr) return;
  if (prev->firstLine < v->firstVisible) {
    --v->firstVisible;
    if (cur != nullptr && cur->firstLine >= v->firstVisible + ROWS_PER_PAGE) {
      v->cursor = 0;
      postWindowHilite(v);
      return;
    }
  }
  --v->cursor;
  v->cursorLine = static_cast<uint16_t>(v->cursor - 1);
  if (prev->firstLine < v->firstVisible) v->firstVisible = prev->firstLine;
  postItem(prev, prev->onhilite);
}

void keyDown(ListView* v) {
  if (v->layout == 2 || v->layout == 3) {
    const int count = v->lineMenuCount == LINE_NONE ? 0 : v->lineMenuCount;
    if (v->firstMenuRow + count + 1 < v->itemCount) {
      ++v->firstMenuRow;
      v->cursor = 1;
      v->cursorLine = 0;
    }
    return;
  }
  const int bound = lineBound(v);
  if (v->itemCount == 0) {
    if (v->firstVisible + ROWS_PER_PAGE < bound) ++v->firstVisible;
    return;
  }
  ListItem* cur = itemAt(v, v->cursor);
  if (cur != nullptr && !cur->onnavdown.isEmpty()) {
    postItem(cur, cur->onnavdown);
    return;
  }
  if (cur != nullptr && cur->lastLine >= v->firstVisible + ROWS_PER_PAGE) {
    ++v->firstVisible;
    return;
  }
  ListItem* next = itemAt(v, v->cursor + 1);
  if (next == nullptr) {
    if (v->firstVisible + ROWS_PER_PAGE < bound) ++v->firstVisible;
    return;
  }
  if (next->lastLine >= v->firstVisible + ROWS_PER_PAGE) {
    ++v->firstVisible;
    if (cur != nullptr && cur->lastLine < v->firstVisible) {
      v->cursor = 0;
      postWindowHilite(v);
      return;
    }
    if (next->lastLine >= v->firstVisible + ROWS_PER_PAGE) return;
  }
  ++v->cursor;
  v->cursorLine = static_cast<uint16_t>(v->cursor - 1);
  postItem(next, next->onhilite);
}

bool contactMode(const ListView* v) {
  return v->contactCursor != 0;
}

// The rows a typed number can pick: the directory's in contact mode.
int selectableRows(const ListView* v) {
  DirectoryPage p{};
  if (contactMode(v) && hs::ui::upcall::dirGetPage(&p)) return p.rows;
  return v->itemCount;
}

// The directory row of the list cursor (from 1), what a typed number that
// picks nothing goes back to.
int directoryRow(const ListView* v) {
  DirectoryPage p{};
  if (contactMode(v) && hs::ui::upcall::dirGetPage(&p)) return p.top + v->cursor;
  return v->cursor;
}

void rebuildDirectory() {
  hs::ui::upcall::dirShowPage(2);
}

void moveDirectory(ListView* v, int top, int cursor) {
  hs::ui::upcall::dirSetPage(top, cursor);
  v->contactCursor = static_cast<uint16_t>(cursor > 0 ? cursor : 1);
  rebuildDirectory();
}

// One row down (step 1) or up (-1): the cursor moves within the page, and
// at its edge the page moves under it.
int stepContact(ListView* v, int step) {
  DirectoryPage p{};
  if (!contactMode(v) || !hs::ui::upcall::dirGetPage(&p)) return 1;
  int top = p.top, cursor = p.cursor;
  if (cursor > 0) {
    const int shown = p.page < p.rows - p.top ? p.page : p.rows - p.top;
    if (step > 0) {
      if (cursor < shown)
        ++cursor;
      else if (top + shown < p.rows)
        ++top;
    } else {
      if (cursor > 1)
        --cursor;
      else if (top > 0)
        --top;
    }
  }
  moveDirectory(v, top, cursor);
  return 1;
}

// The displayed phone of the contact at the cursor steps to the next (step
// 1) or previous (-1) slot that holds a number.
int stepPhoneType(int step) {
  DirectoryPage p{};
  if (!hs::ui::upcall::dirGetPage(&p) || p.itemId <= 0) return 0;
  PerdirEntry contact{};
  if (perdir_get_info_by_item_id(p.itemId, &contact) == 0) return 0;
  hs::ByteReader r(contact.bytes, sizeof contact.bytes);
  int slot = perdir_get_display_phone_item(&contact);
  if (slot < 0 || slot > 3) slot = 0;
  for (int k = 1; k <= 4; ++k) {
    const int s = (slot + step * k + 8) % 4;
    const auto f = l5347::perdir::entry::phone(s);
    if (!r.fixedStringAt(f.offset, f.size).empty()) {
      if (s != slot) perdir_update_display_phone_item(p.itemId, s);
      break;
    }
  }
  hs::ui::upcall::dirShowList(2);
  return 1;
}

// Brings the cursor row into the page and posts its requests.
void selectRow(ListView* v, int n, bool fromTimer) {
  if (v->cursor == 0 || v->cursor > n) v->cursor = v->savedCursor;
  if (v->contactCursor != 0) {
    ListView_JumpContact(v->cursor);
    return;
  }
  int page = ROWS_PER_PAGE;
  if (fromTimer && !v->title.isEmpty()) --page;
  ListItem* item = itemAt(v, v->cursor);
  const int first = item != nullptr ? item->firstLine : v->cursor - 1;
  const int last = item != nullptr ? item->lastLine : v->cursor - 1;
  if (first < v->firstVisible) {
    v->firstVisible = static_cast<uint16_t>(first < 0 ? 0 : first);
    if (fromTimer && last >= v->firstVisible + page)
      v->firstVisible = static_cast<uint16_t>(last - page + 1);
  } else if (last >= v->firstVisible + page) {
    v->firstVisible = static_cast<uint16_t>(last - page + 1);
  }
  v->cursorLine = static_cast<uint16_t>(v->cursor > 0 ? v->cursor - 1 : 0);
  if (item != nullptr) {
    postItem(item, item->onhilite);
    const bool pick = fromTimer ? (item->flags & ITEM_NOT_SELECTABLE) == 0 : selectable(item);
    if (pick) postItem(item, item->onpick);
  }
  GUI_RequestRedraw(3);
}

int digit(ListView* v, int d) {
  if (v->itemCount == 0) return 0;
  const int n = selectableRows(v);
  ListItem* cur = itemAt(v, v->cursor);
  bool go = d <= n && (cur == nullptr || cur->flags == 0 || (cur->flags & ITEM_SELECTABLE_BITS));
  if (cur != nullptr && cur->flags == ITEM_NOT_SELECTABLE) go = true;
  if (!go) return 0;
  if (v->digitTimer != 0) {
    v->cursor = static_cast<uint16_t>(v->cursor * 10 + d);
  } else {
    if (d == 0) return 0;
    v->savedCursor = static_cast<uint16_t>(directoryRow(v));
    v->cursor = static_cast<uint16_t>(d);
  }
  if (n >= v->cursor * 10) {
    v->digitTimer = 7;
    GUI_TickerOn(GUIMSG_TICK_100MS);
    return 1;
  }
  v->digitTimer = 0;
  Inline_UpdateTicker();
  selectRow(v, n, false);
  return 1;
}

int gridItem(const ListView* v) {
  if (v->layout == 2 || v->layout == 3) {
    const int count = v->lineMenuCount == LINE_NONE ? 0 : v->lineMenuCount;
    return v->firstMenuRow + count;
  }
  return v->cursor;
}

}  // namespace

extern "C" {

void ListView_JumpContact(int row) {
  ListView* v = GUI_ListView();
  DirectoryPage p{};
  if (v == nullptr || !hs::ui::upcall::dirGetPage(&p) || row < 1 || row > p.rows) return;
  const int page = p.page > 0 ? p.page : GUI_RowsPerPage();
  if (row <= p.top)
    moveDirectory(v, row - 1, 1);
  else if (row <= p.top + page)
    moveDirectory(v, p.top, row - p.top);
  else
    moveDirectory(v, row - page, page);
}

int ListView_HandleEvent(Dict* d) {
  ListView* v = GUI_ListView();
  if (v == nullptr || v->lines == nullptr || d == nullptr) return 0;
  const char* event = param(d, "event");
  if (event == nullptr) return 0;
  const char* reason = param(d, "reason");
  if (std::strcmp(event, "KEY_UP") == 0 || std::strcmp(event, "KEY_DOWN") == 0) {
    if (event[4] == 'U')
      keyUp(v);
    else
      keyDown(v);
    GUI_RequestRedraw(3);
    return idleWithMedia() ? 0 : 1;
  }
  if (std::strcmp(event, "KEY_LEFT") == 0) {
    if (v->lineMenuFirst != 0 && (v->layout == 2 || v->layout == 3)) v->layout = 1;
    GUI_RequestRedraw(3);
    return 1;
  }
  if (std::strcmp(event, "KEY_RIGHT") == 0) {
    if (v->lineMenuCount != LINE_NONE && v->layout == 1) v->layout = 2;
    GUI_RequestRedraw(3);
    return 1;
  }
  if (std::strcmp(event, "KEY_ACCEPT") == 0) {
    TextEntry_CommitPending();
    if (reason != nullptr && std::strcmp(reason, "offhook") == 0 &&
        GUI_TaskState()->callState == 4) {
      GUI_PostRequest(GUI_CurrentApp(), "event=KEY_OFFHOOK", nullptr, nullptr, nullptr);
      return 1;
    }
    ListItem* item = itemAt(v, gridItem(v));
    if (item == nullptr || item->onpick.isEmpty()) return 0;
    Dict_Remove(d, "event");
    Dict_Remove(d, "href");
    GUI_SetListRowMark(1);
    postItem(item, item->onpick, d);
    GUI_SetListRowMark(0);
    return 1;
  }
  if (std::strncmp(event, "MENU_POS_", 9) == 0) {
    const long n = std::strtol(event + 9, nullptr, 10);
    int row;
    if (v->lineMenuFirst == LINE_NONE) {
      row = static_cast<int>(n) - 1;
    } else {
      v->firstMenuRow = static_cast<uint16_t>((n >> 8) & 0xFF);
      row = static_cast<int>(n & 0xFF) - 1;
    }
    if (row < 0) row = 0;
    int cursor = row + 1;
    if (cursor > v->itemCount) cursor = v->itemCount;
    v->cursor = static_cast<uint16_t>(cursor);
    v->firstVisible = v->savedFirstLine;
    if (ListItem* item = itemAt(v, v->cursor)) {
      if (item->firstLine < v->firstVisible) v->firstVisible = item->firstLine;
      if (item->lastLine >= v->firstVisible + ROWS_PER_PAGE)
        v->firstVisible = static_cast<uint16_t>(item->lastLine - ROWS_PER_PAGE + 1);
      v->cursorLine = static_cast<uint16_t>(v->cursor - 1);
      v->savedCursor = v->cursor;
      v->savedFirstLine = v->firstVisible;
      postItem(item, item->onhilite);
    }
    GUI_RequestRedraw(3);
    return 1;
  }
  if (std::strcmp(event, "KEY_EXECUTE") == 0) {
    if (ListItem* item = itemAt(v, gridItem(v)))
      GUI_PostRequest(item->app, "event=KEY_ACCEPT", nullptr, nullptr, nullptr);
    return 0;
  }
  if (std::strcmp(event, "NEXT_CON") == 0 || std::strcmp(event, "PREV_CON") == 0)
    return stepContact(v, event[0] == 'N' ? 1 : -1);
  if (std::strcmp(event, "NEXT_TYPE") == 0 || std::strcmp(event, "PREV_TYPE") == 0)
    return stepPhoneType(event[0] == 'N' ? 1 : -1);
  if (std::strncmp(event, "KEY_", 4) == 0 && event[4] >= '0' && event[4] <= '9' &&
      event[5] == '\0') {
    return digit(v, event[4] - '0');
  }
  return 0;
}

int ListView_Key(GuiLayer*, int value, uint32_t) {
  ListView* v = GUI_ListView();
  if (v == nullptr) return 0;
  if (value == GUIMSG_TICK_100MS) {
    if (v->digitTimer == 0) return 0;
    if (--v->digitTimer == 0) {
      Inline_UpdateTicker();
      const bool contact = contactMode(v);
      selectRow(v, selectableRows(v), true);
      return contact ? 1 : 0;
    }
    return 0;
  }
  if (value == GUIMSG_REDRAW) {
    GuiSurface* list = GUI_GetSurface(2);
    if (list == nullptr) return 0;
    int w = GUI_LayoutWidth();
    if (v->layout != 0) w -= 20;
    if (v->lines != nullptr || !v->title.isEmpty()) {
      if (list->right != w) {
        if (auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view)) keys->more = 0;
        list->right = static_cast<uint8_t>(w);
        GUI_RequestRedraw(3);
      }
    } else if (list->right != 0) {
      if (auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view)) {
        if (keys->more != 0) {
          if (GuiSurface* menu = GUI_GetSurface(5)) menu->top = menu->bottom;
          keys->more = 0;
          GUI_RequestRedraw(1);
        }
      }
      const GuiTaskState* st = GUI_TaskState();
      GuiApp* cur = GUI_CurrentApp();
      const char* name = cur != nullptr ? cur->name.text() : "";
      const bool keep = st->registered &&
                        (std::strcmp(name, "settings") == 0 || std::strcmp(name, "skclog") == 0 ||
                         (st->callState != 2 && getBasicView() != 0));
      if (!keep) list->right = 0;
      if (GuiSurface* column = GUI_GetSurface(6)) column->left = column->right;
      if (list->right == 0) GUI_RequestRedraw(3);
    }
    return 0;
  }
  return 0;
}

}  // extern "C"
