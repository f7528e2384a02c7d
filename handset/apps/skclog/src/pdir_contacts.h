// The personal directory's contact screens and edits, as its event
// handlers use them.
#pragma once

#include <string>

#include "lib5347/perdir.h"
#include "ui/dict.h"

namespace hs::apps::skclog {

void showList(int mode);
void showSpeedDials(int mode);

void contactToCodePage(const PerdirEntry& in, PerdirEntry& out);
bool named(const PerdirEntry& c);
bool loadSelected();
void showContact(int kind, int slot);
void editContact(int id);
void editName(int id);
void editPhone(int id);
void editType(int id);
void takeNames(Dict* params);
void takePhones(Dict* params);
void updateContact(int id, const PerdirEntry& c);
int existingId(Dict* params, const char* name);
void dialContact(Dict* params);
void selectSpeedDial(Dict* params);
void assignSpeedDial(Dict* params);
void storeDir();

}  // namespace hs::apps::skclog
