// The built-in document and the card store: deck id -> card id -> card text.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The built-in document (generated from handset/ui/decks).
extern const char btxmlText[];
extern const size_t btxmlLength;

// Indexes the built-in document once; later calls do nothing.
void DeckStore_Load(void);
// Indexes another document (tests, or a reload); cards are pointers into it,
// so it must outlive the store. Returns the number of cards stored.
int DeckStore_LoadText(const char* text);
// Stores a NUL-terminated copy of length bytes of text, unless the text lies
// inside the built-in document, which is pointed to.
void DeckStore_PutCard(const char* deck, const char* card, const char* text, size_t length);
// The card text, or null.
const char* DeckStore_Find(const char* deck, const char* card);
// Empties the store (tests).
void DeckStore_Clear(void);
// The indexer: the handler of grammar node 0.
int DeckStore_IndexHandler(int code, void* argument);

#ifdef __cplusplus
}

#include "ui/deck_cards.h"

namespace hs::ui {
inline const char* findCard(const cards::CardRef& card) {
  return DeckStore_Find(card.deck, card.id);
}
}  // namespace hs::ui
#endif
