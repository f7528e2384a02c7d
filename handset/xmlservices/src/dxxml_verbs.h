// What the XML services client's verbs share with the rest of the client.
#pragma once

namespace hs::dxxml {

// The contact the call-history application is asked to store.
extern char gStoreName[64];
extern char gStoreNumber[64];

}  // namespace hs::dxxml
