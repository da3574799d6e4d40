#include "cpmx/inputs.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/name_pattern.h"
#include "cpmx/platform.h"

namespace cpmx {

namespace {

constexpr const char* CannotOpen = "cannot open";
constexpr const char* IsAFolder = "is a folder (-r walks it)";
constexpr const char* NotARegularFile = "not a regular file";
constexpr const char* DanglingLink = "a dangling symbolic link";
constexpr const char* CannotReadFolder = "cannot read the folder";
constexpr const char* LinkToFolder = "a symbolic link to a folder, not followed";
constexpr const char* FolderLoop = "a folder already being walked, not walked again";
constexpr const char* OutputFolder = "the output folder, not walked";
constexpr const char* Excluded = "excluded";

// A folder being walked: its entries in byte order and the next one to take.
struct WalkFrame {
    std::string path;
    std::string folder;  // its place below the output place
    FileIdentity identity;
    std::vector<DirectoryEntry> entries;
    std::size_t next = 0;
};

InputItem failure(const std::string& path, const char* reason, int error, bool named) {
    InputItem item;
    item.path = path;
    item.kind = ItemKind::Failure;
    item.named = named;
    item.reason = reason;
    item.error = error;
    return item;
}

InputItem skip(const std::string& path, const char* reason) {
    InputItem item;
    item.path = path;
    item.kind = ItemKind::Skip;
    item.reason = reason;
    return item;
}

// Lists `frame.path` into its entries, sorted by their bytes; a failure becomes an item.
bool readFolder(WalkFrame& frame, std::vector<InputItem>& items, bool named) {
    int error = 0;
    if (!listDirectory(frame.path, frame.entries, error)) {
        items.push_back(failure(frame.path, CannotReadFolder, error, named));
        return false;
    }
    // std::string compares its characters as unsigned bytes.
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return true;
}

// True when `name` matches one of the patterns of --exclude.
bool excluded(const std::string& name, const std::vector<const char*>& excludes) {
    return std::any_of(excludes.begin(), excludes.end(), [&](const char* pattern) {
        return common::matchesName(name.c_str(), pattern);
    });
}

void walk(const std::string& root, const FileIdentity& rootIdentity, const std::string& rootFolder,
          std::vector<InputItem>& items, const FileIdentity* outputFolder,
          const std::vector<const char*>& excludes) {
    std::vector<WalkFrame> stack;
    stack.push_back({root, rootFolder, rootIdentity, {}, 0});
    if (!readFolder(stack.back(), items, true)) {
        return;
    }
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        const DirectoryEntry& entry = frame.entries[frame.next++];
        std::string path = joinPath(frame.path, entry.name);
        if (excluded(entry.name, excludes)) {
            items.push_back(skip(path, Excluded));  // a folder is not walked either
            continue;
        }
        switch (entry.kind) {
            case EntryKind::File: {
                InputItem item;
                item.path = std::move(path);
                item.folder = frame.folder;
                items.push_back(std::move(item));
                break;
            }
            case EntryKind::Directory: {
                FileIdentity identity;
                int error = 0;
                if (lookUpPath(path.c_str(), identity, error) == EntryKind::Missing) {
                    items.push_back(failure(path, CannotReadFolder, error, false));
                    break;
                }
                const bool walking =
                    std::any_of(stack.begin(), stack.end(),
                                [&](const WalkFrame& f) { return f.identity == identity; });
                if (walking) {
                    items.push_back(skip(path, FolderLoop));
                    break;
                }
                if (outputFolder != nullptr && identity == *outputFolder) {
                    items.push_back(skip(path, OutputFolder));
                    break;
                }
                // `frame` is not used past this point: the push may move it.
                std::string folder = joinPath(frame.folder, entry.name);
                stack.push_back({std::move(path), std::move(folder), identity, {}, 0});
                if (!readFolder(stack.back(), items, false)) {
                    stack.pop_back();
                }
                break;
            }
            case EntryKind::LinkToDirectory:
                items.push_back(skip(path, LinkToFolder));
                break;
            case EntryKind::Link:
                items.push_back(skip(path, DanglingLink));
                break;
            default:
                items.push_back(skip(path, NotARegularFile));
                break;
        }
    }
}

}  // namespace

std::string joinPath(const std::string& parent, const std::string& name) {
    if (parent.empty()) {
        return name;
    }
    return parent.back() == '/' ? parent + name : parent + '/' + name;
}

namespace {

// The name a folder named on the command line keeps below the output place when several
// are walked: its last part, or for "." and ".." the name of the folder they stand for.
std::string ownName(const char* file) {
    std::filesystem::path path(file);
    if (!path.has_filename()) {
        path = path.parent_path();  // "a/" names the folder a
    }
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        std::error_code error;
        name = std::filesystem::weakly_canonical(path, error).filename().string();
    }
    return name.empty() ? "root" : name;
}

}  // namespace

void collectInputs(const Settings& settings, std::vector<InputItem>& items,
                   const FileIdentity* outputFolder) {
    // With several folders named, each keeps its own name below the output place; a single
    // one is mirrored into the place itself.
    std::size_t folders = 0;
    for (const char* file : settings.files) {
        FileIdentity identity;
        int error = 0;
        folders += settings.recursive && !namesStandardInput(file) &&
                           lookUpPath(file, identity, error) == EntryKind::Directory
                       ? std::size_t{1}
                       : std::size_t{0};
    }
    for (const char* file : settings.files) {
        if (!settings.recursive || namesStandardInput(file)) {
            // Without a walk every FILE is one item, and opening it tells all the rest.
            InputItem item;
            item.path = file;
            item.named = true;
            items.push_back(std::move(item));
            continue;
        }
        FileIdentity identity;
        int error = 0;
        FileIdentity linkIdentity;
        // A link to a folder is not followed, named or found; "link/" names the folder.
        if (lookUpOutput(file, linkIdentity) == EntryKind::Link &&
            lookUpPath(file, identity, error) == EntryKind::Directory) {
            InputItem item = skip(file, LinkToFolder);
            item.named = true;
            items.push_back(std::move(item));
            continue;
        }
        switch (lookUpPath(file, identity, error)) {
            case EntryKind::Missing:
                items.push_back(error == ENOENT &&
                                        lookUpOutput(file, linkIdentity) == EntryKind::Link
                                    ? failure(file, DanglingLink, 0, true)
                                    : failure(file, CannotOpen, error, true));
                break;
            case EntryKind::Directory:
                if (settings.recursive) {
                    walk(file, identity, folders > 1 ? ownName(file) : std::string(), items,
                         outputFolder, settings.excludes);
                } else {
                    items.push_back(failure(file, IsAFolder, 0, true));
                }
                break;
            case EntryKind::File:
            case EntryKind::Other: {
                // A FIFO or a device named is read as standard input is; opening it tells
                // whether it is one.
                InputItem item;
                item.path = file;
                item.named = true;
                items.push_back(std::move(item));
                break;
            }
            default:
                items.push_back(failure(file, NotARegularFile, 0, true));
                break;
        }
    }
}

}  // namespace cpmx
