#pragma once

// The list of work of one run, made before any file is expanded: every FILE named, and with
// -r every entry below each folder named. Without -r a FILE is not looked at here; opening
// it tells whether it is a file. A folder is walked with an explicit stack, each
// folder's entries in the order of their bytes, a subfolder walked at its place in that order.
// A symbolic link to a folder is never followed, found or named, and a folder that is already
// being walked (reached again through a mount) is not walked twice. Each item also knows the
// folder its output goes to, below the output place, so that the tree is mirrored there; with
// several folders named, each is mirrored below a folder of its own name. "-" and
// "/dev/stdin" are one item each, standard input. An entry of a walk whose name matches a
// pattern of --exclude is skipped, and a folder so named is not walked.

#include <string>
#include <vector>

#include "cpmx/options.h"
#include "cpmx/platform.h"

namespace cpmx {

enum class ItemKind : std::uint8_t {
    File,     // to be opened and expanded
    Failure,  // fails without being opened: reason (and error) say why
    Skip,     // found by the walk and left alone: reason says why
};

struct InputItem {
    std::string path;    // as given, or found: the folder given, then the names below it
    std::string folder;  // the output's folder below the output place; "" for the place itself
    ItemKind kind = ItemKind::File;
    bool named = false;            // named on the command line, not found by the walk
    const char* reason = nullptr;  // Failure and Skip: what to say
    int error = 0;                 // Failure: the system's error number, or 0
};

// Appends the items of every FILE of `settings`, in order. `outputFolder`, when not nullptr,
// is the folder the run writes into: a folder of the walk that is it (below the folder named)
// is skipped with all it holds, so that no run reads what it, or an earlier one, wrote.
void collectInputs(const Settings& settings, std::vector<InputItem>& items,
                   const FileIdentity* outputFolder = nullptr);

// `parent` and `name` joined with one '/'.
std::string joinPath(const std::string& parent, const std::string& name);

}  // namespace cpmx
