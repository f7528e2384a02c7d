// What the runtime takes from the deck engine: its queues, messages and tick threads.
#pragma once

#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "xmlservices/dxxml.h"
