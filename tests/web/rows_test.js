// The words of the table: what each row says from the decoders' rows of one file, and what
// only the whole file shows (a library with no members, a library cut short), and the names
// of damaged outputs in the ZIP.
'use strict';

const assert = require('node:assert');
const test = require('node:test');

const {describe, zipName} = require('../../web/rows.js');

// A row as the decoders give it, with the members that matter here changed.
function row(changes) {
    return Object.assign({
        path: 'in', format: 'vimbled', name: 'A.TXT', stamp: null, output: 'a.txt',
        compressed: 10, expanded: 20, checksum: 'ok', status: 'ok', error: null, member: null,
        blob: {},
    }, changes);
}

const Outside = 'the member runs past the end of the library';

test('describe says each row in words', () => {
    const cases = [
        // rows: the decoders' rows of one file; format, result: each row's Format and Result
        // cells; status: the file's
        {name: 'Ok', rows: [row({})], format: ['vimbled'], result: ['ok'], status: 'ok'},
        {name: 'EmptyFile',
         rows: [row({format: null, compressed: 0, status: 'skipped', checksum: null})],
         format: ['empty'], result: ['skipped: empty file'], status: 'skipped'},
        {name: 'NoKnownKind',
         rows: [row({format: null, compressed: 5, status: 'skipped', checksum: null})],
         format: ['unknown'], result: ['skipped: not a compressed file of a known kind'],
         status: 'skipped'},
        {name: 'NeverRead',
         rows: [row({format: null, status: 'failed', error: 'cannot read the input'})],
         format: ['not read'], result: ['failed: cannot read the input'], status: 'failed'},
        {name: 'RefusedEmptyName',
         rows: [row({status: 'failed', error: 'refused output name ""', blob: null})],
         format: ['vimbled'],
         result: ['failed: refused output name "" (the recorded name is empty)'],
         status: 'failed'},
        {name: 'RefusedSlash',
         rows: [row({status: 'failed', error: 'refused output name "a/b"', blob: null})],
         format: ['vimbled'],
         result: ['failed: refused output name "a/b" (it holds "/", which would put the file ' +
                  'in another folder)'],
         status: 'failed'},
        {name: 'RefusedBackslash',
         rows: [row({status: 'failed', error: 'refused output name "a\\b"', blob: null})],
         format: ['vimbled'],
         result: ['failed: refused output name "a\\b" (it holds "\\", which would put the ' +
                  'file in another folder)'],
         status: 'failed'},
        {name: 'RefusedDots',
         rows: [row({status: 'failed', error: 'refused output name ".."', blob: null})],
         format: ['vimbled'],
         result: ['failed: refused output name ".." (the name ".." stands for a folder, not ' +
                  'a file)'],
         status: 'failed'},
        {name: 'RefusedColon',
         rows: [row({status: 'failed', error: 'refused output name "b:x"', blob: null})],
         format: ['vimbled'],
         result: ['failed: refused output name "b:x" (it holds ":", which names a drive or a ' +
                  'device)'],
         status: 'failed'},
        {name: 'LibraryWithNoMembers', rows: [row({format: 'lbr', output: null, blob: null})],
         format: ['LBR library'], result: ['ok: the library holds no members'], status: 'ok'},
        {name: 'LibraryOfDeletedOnly',
         rows: [row({format: 'lbr', output: null, blob: null}),
                row({format: null, member: 'OLD.TXT', status: 'skipped', blob: null})],
         format: ['LBR library', '—'],
         result: ['ok: the library holds no members (1 deleted)',
                  'skipped: deleted from the library'],
         status: 'ok'},
        {name: 'LibraryCutInOneMember',
         rows: [row({format: 'lbr', output: null, blob: null}), row({member: 'A.DZT'}),
                row({member: 'B.DZT', status: 'failed', error: Outside})],
         format: ['LBR library', 'vimbled', 'vimbled'],
         result: ['failed: the library is cut short: a member runs past its end', 'ok',
                  'failed: ' + Outside],
         status: 'failed'},
        {name: 'LibraryCutInTwoWithAWarning',
         rows: [row({format: 'lbr', output: null, blob: null, error: 'directory CRC error'}),
                row({member: 'A.DZT', status: 'failed', error: Outside + '; checksum error'}),
                row({member: 'B.DZT', status: 'failed', error: Outside})],
         format: ['LBR library', 'vimbled', 'vimbled'],
         result: ['failed: the library is cut short: 2 members run past its end; directory ' +
                  'CRC error',
                  'failed: ' + Outside + '; checksum error', 'failed: ' + Outside],
         status: 'failed'},
        {name: 'MemberCrcLeavesTheLibraryOk',
         rows: [row({format: 'lbr', output: null, blob: null}),
                row({member: 'A.DZT', status: 'failed', error: 'member CRC error'})],
         format: ['LBR library', 'vimbled'],
         result: ['ok', 'failed: member CRC error'], status: 'failed'},
        // A refused name whose bytes are offered under a safe one: a success that says so,
        // or the expansion's own failure first.
        {name: 'Renamed',
         rows: [row({renamed: true, refused: 'refused output name "a/b"', output: 'a_b'})],
         format: ['vimbled'],
         result: ['ok: renamed to "a_b": the recorded name "a/b" is refused (it holds "/", ' +
                  'which would put the file in another folder)'],
         status: 'ok'},
        {name: 'RenamedMemberDamaged',
         rows: [row({format: 'lbr', output: null, blob: null}),
                row({member: 'A.DZT', renamed: true, refused: 'refused output name ".."',
                     output: 'disk/unnamed', status: 'failed', error: 'checksum error'})],
         format: ['LBR library', 'vimbled'],
         result: ['ok', 'failed: checksum error; renamed to "unnamed": the recorded name ".." ' +
                  'is refused (the name ".." stands for a folder, not a file)'],
         status: 'failed'},
    ];
    for (const c of cases) {
        const described = describe(c.rows);
        assert.deepStrictEqual(described.rows.map((words) => words.format), c.format, c.name);
        assert.deepStrictEqual(described.rows.map((words) => words.result), c.result, c.name);
        assert.strictEqual(described.status, c.status, c.name);
    }
});

test('describe marks a damaged output, and only one that was kept', () => {
    const cases = [
        {name: 'Kept', row: row({status: 'failed', error: 'checksum error'}), marks: ['damaged']},
        {name: 'NoneKept', row: row({status: 'failed', error: 'x', blob: null}), marks: []},
        {name: 'Whole', row: row({}), marks: []},
        {name: 'Renamed', row: row({renamed: true, refused: 'refused output name ""'}),
         marks: ['renamed']},
        {name: 'RenamedDamaged',
         row: row({renamed: true, refused: 'refused output name ""', status: 'failed',
                   error: 'unexpected end of input'}),
         marks: ['renamed', 'damaged']},
    ];
    for (const c of cases) {
        assert.deepStrictEqual(describe([c.row]).rows[0].marks.map((mark) => mark.kind), c.marks,
                               c.name);
    }
});

test('describe tells what a failure means, and why an LZH output is longer', () => {
    const cases = [
        // row: the decoders' row; hint: the line of what its failure means; note: the line
        // of a whole output
        {name: 'CutShort', row: row({status: 'failed', error: 'unexpected end of input'}),
         hint: 'The file is cut short, as after a download or a copy that stopped: try ' +
               'another copy of it.', note: ''},
        {name: 'CodeWidth', row: row({status: 'failed', error: 'unsupported code width 197'}),
         hint: 'The file is damaged, or was made by a program that codes in a way these ' +
               'decoders do not know.', note: ''},
        {name: 'UnknownWords', row: row({status: 'failed', error: 'something new'}), hint: '',
         note: ''},
        {name: 'Ok', row: row({}), hint: '', note: ''},
        {name: 'LzhFilled', row: row({format: 'lzh'}), hint: '',
         note: 'filled with end-of-text bytes to whole 128-byte records, as CP/M keeps files'},
        {name: 'LzhDamaged', row: row({format: 'lzh', status: 'failed', error: 'checksum error'}),
         hint: 'The expansion does not match the checksum the file records: the file was ' +
               'changed or damaged. Try another copy of it.', note: ''},
        {name: 'DeletedData',
         row: row({format: 'stored', deleted_sectors: 1,
                   deleted_sector: 'block 4, track 0, side 0, sector 201'}),
         hint: '',
         note: 'a sector of it is marked as deleted data, and read as data (block 4, track 0, ' +
               'side 0, sector 201)'},
        {name: 'DeletedDataSectors',
         row: row({format: 'stored', deleted_sectors: 3,
                   deleted_sector: 'block 4, track 0, side 0, sector 201'}),
         hint: '',
         note: '3 sectors of it are marked as deleted data, and read as data (the first: ' +
               'block 4, track 0, side 0, sector 201)'},
    ];
    for (const c of cases) {
        const words = describe([c.row]).rows[0];
        assert.deepStrictEqual([words.hint, words.note], [c.hint, c.note], c.name);
    }
});

test('describe says what an archive\'s empty checksum means', () => {
    const words = describe([row({format: 'arc', output: null, blob: null, checksum: null}),
                            row({format: 'lzw12', member: 'A.TXT', checksum: 'ok'})]).rows;
    assert.deepStrictEqual(words.map((word) => [word.checksum, word.note]), [
        ['', 'an archive records a checksum for each member, shown on the member\'s row, and ' +
         'none for itself'],
        ['ok', ''],
    ]);
});

test('describe says what a library row\'s ok means, and the dates its members record', () => {
    // The decoders give a recorded date as the moment that calendar time is here.
    const christmas = new Date(1986, 11, 25, 12, 0, 30).getTime() / 1000;
    const words = describe([
        row({format: 'lbr', output: null, blob: null}),
        row({member: 'A.DZT', time: christmas}),
        row({member: 'B.DZT', time: null}),
    ]).rows;
    assert.deepStrictEqual(words.map((word) => [word.note, word.date]), [
        ['its list of members is whole: the checksum it records holds; each member has its row ' +
         'below', ''],
        ['', '1986-12-25 12:00:30'],
        ['', ''],
    ]);
});

test('describe shows hostile names as text', () => {
    const words = describe([row({path: 'a\x1bb', member: null})]).rows[0];
    assert.strictEqual(words.input, 'a\\x1Bb');
    const member = describe([row({format: 'lbr'}), row({member: 'M\x07.TXT'})]).rows[1];
    assert.strictEqual(member.input, '↳ M\\x07.TXT');
});

test('zipName marks a damaged output in the ZIP', () => {
    const cases = [
        {path: 'letter.txt', damaged: false, name: 'letter.txt'},
        {path: 'letter.txt', damaged: true, name: 'DAMAGED-letter.txt'},
        {path: 'disk/READ.ME', damaged: true, name: 'disk/DAMAGED-READ.ME'},
    ];
    for (const c of cases) {
        assert.strictEqual(zipName(c.path, c.damaged), c.name, c.path);
    }
});
