#pragma once

// The wildcard rules of the systems the files come from, on one name (no folder part):
// names are compared without regard to the case of 'A' to 'Z' (other bytes exactly); '*'
// matches any run of characters, dots included, '?' exactly one character, and a pattern that
// ends in ".*" also matches a name without a dot, so "*.*" matches every name. devim expands
// its patterns by them, and cpmx leaves out the entries of a walked tree that --exclude names.

namespace common {

// True when `name` matches `namePattern`.
bool matchesName(const char* name, const char* namePattern);

}  // namespace common
