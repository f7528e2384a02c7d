// What the parts of the certificate object share (private to the library).
#pragma once

#include "dcf/dcfPrimitiveArray.h"
#include "pinc/pincUnicodeString.h"

// The source name the object's exceptions carry in their trail.
inline constexpr char kKsCertImplFile[] = "ksCert/ksCert_O/ksCertImpl";

// The password narrowed to 8-bit text in zeroing storage.
void ksCertNarrowPassword(const pincUnicodeString& password, dcfSecurePrimitiveArray& out);
// Overwrites and empties the password.
void ksCertWipePassword(pincUnicodeString& password);
