// Folders: a folder dropped on the page is walked for its files, and each output gets its
// path in the ZIP of Save all. The page and the tests under Node load this same file.
//
// A dropped folder comes as a directory entry of the browser's file system API: its reader
// gives the entries in batches (Chromium gives at most 100 at a time) until it gives an empty
// one, so it is read until then. The walk is iterative, a list of folders still to read, and
// the files of one dropped folder are given in the order of their paths, compared code unit
// by code unit, as the folder chooser's files are.
//
// In the ZIP, an output stands under the path of its input's folder, as dropped or chosen;
// a library's or an archive's members stand inside a folder of their own, named after the
// container. Two folders of one name (two libraries of one name from two places, disk.lbr
// and disk.arc, a container and a dropped folder) are two folders in the ZIP: the later ones
// are NAME~2, NAME~3, as two outputs of one name are, case ignored. Names keep every
// character outside ASCII, which the ZIP records in UTF-8.
(function (root) {
    'use strict';

    const CpmxText = typeof module === 'object' && module.exports ? require('./text.js') :
        root.CpmxText;

    const UnreadableFolder = 'the browser could not read this folder';
    const UnreadableFile = 'the browser could not read this file';

    function byPath(a, b) {
        return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
    }

    // The path of an entry without the leading slash of its file system.
    function entryPath(entry) {
        return entry.fullPath.replace(/^\//, '');
    }

    // Every entry of the folder `directory`, batch after batch.
    async function readFolder(directory) {
        const reader = directory.createReader();
        const entries = [];
        for (;;) {
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (batch.length === 0) {
                return entries;
            }
            entries.push(...batch);
        }
    }

    // The files below the dropped entries, each {path, file} or, when the browser could not
    // read it, {path, file: null, error}: a dropped file as it is, a dropped folder's files
    // sorted by path after it, in the order the entries were dropped. An item that came with
    // no entry is given as {plain: its File, or null}.
    async function walkEntries(dropped) {
        const found = [];
        for (const top of dropped) {
            if (top.plain !== undefined) {
                // An item the browser gave as a file alone, with no entry.
                found.push(top.plain === null ? {path: '', file: null, error: UnreadableFile} :
                    {path: top.plain.name, file: top.plain});
                continue;
            }
            if (!top.isDirectory) {
                found.push(await fileOf(top));
                continue;
            }
            const files = [];
            const folders = [top];
            while (folders.length > 0) {
                const folder = folders.pop();
                let entries;
                try {
                    entries = await readFolder(folder);
                } catch (error) {
                    files.push({path: entryPath(folder), file: null, error: UnreadableFolder});
                    continue;
                }
                for (const entry of entries) {
                    if (entry.isDirectory) {
                        folders.push(entry);
                    } else if (entry.isFile) {
                        files.push(await fileOf(entry));
                    }
                }
            }
            found.push(...files.sort(byPath));
        }
        return found;
    }

    async function fileOf(entry) {
        try {
            const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
            return {path: entryPath(entry), file: file};
        } catch (error) {
            return {path: entryPath(entry), file: null, error: UnreadableFile};
        }
    }

    // The files the folder chooser gave, each {path, file} under its path inside the folder
    // chosen, sorted by path.
    function chosenFiles(fileList) {
        return Array.from(fileList, (file) => ({
            path: file.webkitRelativePath || file.name,
            file: file,
        })).sort(byPath);
    }

    // A part of a path made safe for the systems that unpack the ZIP: the characters that
    // some file system reserves become '_', every other character stays.
    function safePart(part) {
        let safe = '';
        for (const ch of part) {
            const code = ch.codePointAt(0);
            safe += code < 0x20 || (code >= 0x7f && code < 0xa0) || '<>:"/\\|?*'.includes(ch) ?
                '_' : ch;
        }
        safe = safe.replace(/^[. ]/, '_').replace(/[. ]$/, '_');
        return safe === '' ? '_' : safe;
    }

    // The ZIP's names for `outputs`, in their order: each {input (its input's path), file (a
    // number, the same for the outputs of one input), container (the folder its container
    // gives it, or null), name (its download name), damaged}. Gives one name per output.
    // Every folder is given its name in the ZIP once, the first time it is met, by the same
    // rule as a file: the folders of the inputs by their paths, a container's by its input.
    function zipNames(outputs) {
        const taken = new Map();  // see CpmxText.uniqueName
        const folders = new Map();  // a folder's key: its name in the ZIP, with a slash
        function folder(key, parent, part) {
            if (!folders.has(key)) {
                folders.set(key, CpmxText.uniqueName(parent + safePart(part), taken) + '/');
            }
            return folders.get(key);
        }
        return outputs.map((output) => {
            const parts = output.input.split('/');
            let path = '';
            for (let i = 0; i + 1 < parts.length; i++) {
                path = folder('input:' + parts.slice(0, i + 1).join('/'), path, parts[i]);
            }
            if (output.container !== null) {
                path = folder('file:' + output.file, path, output.container);
            }
            const name = output.damaged ? 'DAMAGED-' + output.name : output.name;
            return CpmxText.uniqueName(path + name, taken);
        });
    }

    // The name `output` would have in the ZIP if no other took its name or its folder's: the
    // row of an output whose ZIP name differs says so.
    function plainZipName(output) {
        const parts = output.input.split('/').slice(0, -1);
        if (output.container !== null) {
            parts.push(output.container);
        }
        parts.push(output.damaged ? 'DAMAGED-' + output.name : output.name);
        return parts.map((part, i) => i + 1 < parts.length ? safePart(part) : part).join('/');
    }

    const api = {walkEntries, chosenFiles, zipNames, plainZipName, safePart};
    if (typeof module === 'object' && module.exports) {
        module.exports = api;
    } else {
        root.CpmxFolders = api;
    }
})(typeof self !== 'undefined' ? self : this);
