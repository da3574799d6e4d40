// Folders: the walk of a dropped folder through the browser's directory entries, read batch
// after batch, and the names of the outputs in the ZIP, a folder for each container.
'use strict';

const assert = require('node:assert');
const test = require('node:test');

const {walkEntries, chosenFiles, zipNames, plainZipName} = require('../../web/folders.js');

// A directory entry as the browser gives one: its reader gives at most `batch` entries a
// call, then an empty list. A file entry's file is its path; `unreadable` fails.
function tree(path, children, batch = 100) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    if (children === undefined || children === 'unreadable') {
        return {
            isFile: true, isDirectory: false, name: name, fullPath: '/' + path,
            file: (resolve, reject) => children === 'unreadable' ?
                setTimeout(() => reject(new Error('NotReadableError'))) :
                setTimeout(() => resolve({name: name, from: path})),
        };
    }
    return {
        isFile: false, isDirectory: true, name: name, fullPath: '/' + path,
        createReader: () => {
            let at = 0;
            return {
                readEntries: (resolve, reject) => setTimeout(() => {
                    if (children === null) {
                        reject(new Error('NotReadableError'));
                        return;
                    }
                    const given = children.slice(at, at + batch);
                    at += given.length;
                    resolve(given);
                }),
            };
        },
    };
}

test('a dropped folder gives every file below it, sorted by path, after the files dropped beside it', async () => {
    // 250 files in one folder: three batches of 100 and a last one.
    const many = Array.from({length: 250}, (_, i) => tree('coll/many/f' + String(i).padStart(3, '0')));
    const dropped = [
        tree('single.dzt'),
        tree('coll', [
            tree('coll/b.lzh'),
            tree('coll/sub', [tree('coll/sub/z.dzt'), tree('coll/sub/a.tqt')]),
            tree('coll/many', many.slice().reverse()),
            tree('coll/a.dzt'),
            tree('coll/empty', []),
            tree('coll/locked', null),
            tree('coll/bad.dzt', 'unreadable'),
        ]),
    ];
    const found = await walkEntries(dropped);
    const expected = ['single.dzt', 'coll/a.dzt', 'coll/b.lzh', 'coll/bad.dzt', 'coll/locked']
        .concat(many.map((entry) => entry.fullPath.slice(1)), ['coll/sub/a.tqt', 'coll/sub/z.dzt']);
    assert.deepStrictEqual(found.map((item) => item.path), expected);
    for (const item of found) {
        if (item.path === 'coll/locked') {
            assert.deepStrictEqual([item.file, item.error], [null, 'the browser could not read this folder']);
        } else if (item.path === 'coll/bad.dzt') {
            assert.deepStrictEqual([item.file, item.error], [null, 'the browser could not read this file']);
        } else {
            assert.strictEqual(item.file.from, item.path);
        }
    }
});

test('the folder chooser\'s files keep their paths inside the folder chosen, sorted', () => {
    const files = [{name: 'b.dzt', webkitRelativePath: 'coll/sub/b.dzt'},
                   {name: 'a.dzt', webkitRelativePath: 'coll/a.dzt'}];
    assert.deepStrictEqual(chosenFiles(files).map((item) => item.path),
                           ['coll/a.dzt', 'coll/sub/b.dzt']);
});

test('each container and each folder has a folder of its own in the ZIP', () => {
    const cases = [
        // outputs: {input, file, container, name, damaged}; names: the ZIP's
        {name: 'PlainFiles',
         outputs: [{input: 'a.dzt', file: 1, container: null, name: 'A.TXT', damaged: false},
                   {input: 'b.dzt', file: 2, container: null, name: 'a.txt', damaged: false}],
         names: ['A.TXT', 'a~2.txt']},
        {name: 'LibraryAndArchiveOfOneName',
         outputs: [{input: 'disk.lbr', file: 1, container: 'disk', name: 'A.TXT', damaged: false},
                   {input: 'disk.lbr', file: 1, container: 'disk', name: 'B.TXT', damaged: false},
                   {input: 'disk.arc', file: 2, container: 'disk', name: 'A.TXT', damaged: false},
                   {input: 'DISK.LBR', file: 3, container: 'DISK', name: 'C.TXT', damaged: true}],
         names: ['disk/A.TXT', 'disk/B.TXT', 'disk~2/A.TXT', 'DISK~3/DAMAGED-C.TXT']},
        {name: 'LibrariesOfOneNameFromTwoFolders',
         outputs: [{input: 'x/disk.lbr', file: 1, container: 'disk', name: 'A.TXT', damaged: false},
                   {input: 'y/disk.lbr', file: 2, container: 'disk', name: 'A.TXT', damaged: false},
                   {input: 'x/a.dzt', file: 3, container: null, name: 'A.TXT', damaged: false}],
         names: ['x/disk/A.TXT', 'y/disk/A.TXT', 'x/A.TXT']},
        {name: 'ContainerBesideAFolderOfItsName',
         outputs: [{input: 'disk/a.dzt', file: 1, container: null, name: 'A.TXT', damaged: false},
                   {input: 'disk.lbr', file: 2, container: 'disk', name: 'A.TXT', damaged: false},
                   {input: 'disk/b.dzt', file: 3, container: null, name: 'B.TXT', damaged: false}],
         names: ['disk/A.TXT', 'disk~2/A.TXT', 'disk/B.TXT']},
        {name: 'NamesOutsideAscii',
         outputs: [{input: '日本/档案.lbr', file: 1, container: '档案', name: 'A.TXT', damaged: false},
                   {input: 'a<b>/c.dzt', file: 2, container: null, name: 'C.TXT', damaged: false}],
         names: ['日本/档案/A.TXT', 'a_b_/C.TXT']},
    ];
    for (const c of cases) {
        assert.deepStrictEqual(zipNames(c.outputs), c.names, c.name);
        // The first output of each name keeps it; a row says so of any other.
        assert.strictEqual(plainZipName(c.outputs[0]), c.names[0], c.name);
    }
    assert.strictEqual(
        plainZipName({input: 'y/disk.lbr', file: 2, container: 'disk', name: 'A.TXT', damaged: true}),
        'y/disk/DAMAGED-A.TXT');
});
