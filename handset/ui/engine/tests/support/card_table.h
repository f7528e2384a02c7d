// The cards of the built-in document, deck by deck, as the applications name
// them. A card id may appear twice in a deck; the later card is the one
// stored.
#pragma once

#include <string>
#include <vector>

namespace enginetest {

struct DeckCards {
  const char* deck;
  std::vector<std::string> cards;
};

const std::vector<DeckCards>& builtinCardTable();

// Parameter entities of the card that the request string does not supply.
std::vector<std::string> missingParams(const char* deck, const char* card,
                                       const std::string& request);

}  // namespace enginetest
