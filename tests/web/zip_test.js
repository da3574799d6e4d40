// The ZIP writer of "Save all", read back by Python's zipfile as an independent reader: names
// (UTF-8 and folders), contents, times and checksums; the CRC-32 against its known values;
// and the limits past which an archive without ZIP64 would be written wrong.
'use strict';

const assert = require('node:assert');
const childProcess = require('node:child_process');
const path = require('node:path');
const test = require('node:test');

const {crc32, dosDateTime, zipParts} = require('../../web/zip.js');

const python = process.env.PYTHON || 'python3';

async function joined(parts) {
    return Buffer.from(await new Blob(parts).arrayBuffer());
}

// What zipfile makes of an archive: its test result and each entry's name, date and time,
// and contents in hex.
const ReadArchive = `
import io, json, sys, zipfile
with zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())) as z:
    print(json.dumps({"bad": z.testzip(), "entries": [
        {"name": i.filename, "time": list(i.date_time), "method": i.compress_type,
         "data": z.read(i).hex()} for i in z.infolist()]}))
`;

function readBack(archive) {
    const result = childProcess.spawnSync(python, ['-c', ReadArchive], {input: archive});
    assert.strictEqual(result.status, 0, String(result.stderr));
    return JSON.parse(String(result.stdout));
}

test('crc32 gives the known values', () => {
    const cases = [
        {text: '', crc: 0x00000000},
        {text: 'a', crc: 0xe8b7be43},
        {text: '123456789', crc: 0xcbf43926},
        {text: 'The quick brown fox jumps over the lazy dog', crc: 0x414fa339},
    ];
    for (const c of cases) {
        assert.strictEqual(crc32(Buffer.from(c.text)), c.crc, c.text);
    }
});

test('dosDateTime packs local time, two seconds a step, from 1980 on', () => {
    const cases = [
        {date: new Date(2026, 11, 22, 13, 45, 59), time: (13 << 11) | (45 << 5) | 29,
         day: (46 << 9) | (12 << 5) | 22},
        {date: new Date(1980, 0, 1, 0, 0, 0), time: 0, day: (1 << 5) | 1},
        {date: new Date(1978, 5, 30, 12, 0, 0), time: 0, day: (1 << 5) | 1},
    ];
    for (const c of cases) {
        assert.deepStrictEqual(dosDateTime(c.date), {time: c.time, date: c.day},
                               c.date.toString());
    }
});

test('an archive of stored entries reads back whole', async () => {
    const everyByte = Uint8Array.from({length: 256}, (_, i) => i);
    const when = new Date(1986, 11, 25, 10, 30, 44);
    const entries = [
        {name: 'LETTER.TXT', data: Buffer.from('Dear Margaret,\r\n\x1a\x1a'), time: when},
        {name: 'EMPTY', data: new Uint8Array(0), time: when},
        {name: 'LIBRARY/CHARSET.BIN', data: everyByte, time: when},
        {name: 'café.txt', data: Buffer.from('x'), time: when},
        // Data held in a Blob, its CRC-32 given.
        {name: 'BLOB.DAT', data: new Blob([Buffer.from('in a blob')]), crc: 0x8f47216f,
         time: when},
    ];
    const archive = await joined(zipParts(entries));
    const read = readBack(archive);
    assert.strictEqual(read.bad, null);
    assert.deepStrictEqual(read.entries, entries.map((entry) => ({
        name: entry.name,
        time: [1986, 12, 25, 10, 30, 44],
        method: 0,
        data: entry.name === 'BLOB.DAT' ? Buffer.from('in a blob').toString('hex') :
                                          Buffer.from(entry.data).toString('hex'),
    })));
    // Names are UTF-8 and say so; the end record counts every entry.
    assert.strictEqual(archive.readUInt32LE(0), 0x04034b50);
    assert.strictEqual(archive.readUInt16LE(6), 0x0800);
    assert.strictEqual(archive.readUInt16LE(archive.length - 22 + 10), entries.length);
});

test('an archive of no entries is the end record alone', async () => {
    const archive = await joined(zipParts([]));
    assert.strictEqual(archive.toString('hex'), '504b0506' + '00'.repeat(18));
    assert.deepStrictEqual(readBack(archive).entries, []);
});

test('an archive too large for a ZIP without ZIP64 is refused', () => {
    const when = new Date(2000, 0, 1);
    const many = Array.from({length: 65536}, (_, i) => ({name: 'F' + i, data: new Uint8Array(0),
                                                         time: when}));
    assert.throws(() => zipParts(many), RangeError);
    // Only the length is looked at when the checksum is given.
    const huge = {name: 'HUGE', data: {length: 0xffffffff}, crc: 0, time: when};
    assert.throws(() => zipParts([huge]), RangeError);
});
