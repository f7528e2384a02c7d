// Availability of the framework's crypto primitives.
#pragma once

// 1: the primitives are built in.
int dcfCryptoIsAvailable();
