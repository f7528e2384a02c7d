// The one place where absolute paths of the device are turned into host paths.
// Every absolute path is resolved below $HANDSET_ROOT (default "/"), so tests and
// the sandbox run the real code against a private tree.
#pragma once

#include <string>
#include <string_view>

namespace hs {

// The root in force now: $HANDSET_ROOT without trailing slashes ("" for "/").
std::string handsetRoot();

// Resolves a device path. An absolute path gets the root in front; a relative
// path is returned as it is (it is relative to the working directory).
std::string resolvePath(std::string_view devicePath);

// The file that a write to the host path reaches: a symbolic link in the last
// place is followed (a dangling one too, as open would create its target)
// and stays itself. A link's absolute target is a device path. False for a
// loop of links.
bool followLinks(const std::string& hostPath, std::string* out);

}  // namespace hs

extern "C" {
// C form for code that needs a buffer: writes the resolved path into out
// (NUL-terminated) and returns out, or returns nullptr when it does not fit.
char* hs_resolve_path(const char* devicePath, char* out, unsigned long outSize);
}
