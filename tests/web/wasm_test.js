// The WebAssembly build under Node: every case of page_cases.tsv, which the native build runs
// too, gives exactly its rows and its output bytes, through the functions the page's worker
// calls; and hostile inputs, the fuzz seeds with bytes changed at random, each give rows and
// leave the module working, in the 32-bit build as natively. The module is the built cpmx.js
// named by CPMX_WASM_JS (default web/dist/cpmx.js).
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const modulePath = process.env.CPMX_WASM_JS || path.join(root, 'web', 'dist', 'cpmx.js');

function readCases() {
    const text = fs.readFileSync(path.join(__dirname, 'page_cases.tsv'), 'utf8');
    return text.split('\n')
        .filter((line) => line !== '' && !line.startsWith('#'))
        .map((line) => {
            const [name, source, edit, output, rows] = line.split('\t');
            return {name, source, edit, output, rows};
        });
}

// The offset of an edit counts from the end when negative.
function edited(bytes, edit) {
    if (edit === '-') {
        return bytes;
    }
    const [kind, first, second] = edit.split(':');
    if (kind === 'cut') {
        return bytes.subarray(0, Number(first));
    }
    const changed = Uint8Array.from(bytes);
    const at = Number(first) < 0 ? changed.length + Number(first) : Number(first);
    const value = parseInt(second, 16);
    changed[at] = kind === 'xor' ? changed[at] ^ value : value;
    return changed;
}

// PATH, PATH:COUNT or PATH:COUNT:START: the bytes of a file, or COUNT of them from START.
function expectedOutput(output) {
    const [file, count, start] = output.split(':');
    const bytes = fs.readFileSync(path.join(root, file));
    const from = start === undefined ? 0 : Number(start);
    return count === undefined ? bytes : bytes.subarray(from, from + Number(count));
}

// Puts `bytes` into the module's room for the input, as the page's worker does; gives their
// count, which the expanding functions take.
function putInput(module, bytes) {
    const at = module.ccall('cpmxInputBuffer', 'number', ['number'], [bytes.length]);
    assert.notStrictEqual(at, 0, 'no room for the input');
    module.HEAPU8.set(bytes, at);
    return bytes.length;
}

// The module is given its .wasm directly, so that it needs no fetch under Node.
async function loadModule() {
    const create = require(modulePath);
    const wasmBinary = fs.readFileSync(modulePath.replace(/\.js$/, '.wasm'));
    return create({wasmBinary, print: () => {}, printErr: () => {}});
}

test('the WebAssembly build gives each case its rows and bytes', async (t) => {
    const module = await loadModule();
    for (const c of readCases()) {
        await t.test(c.name, () => {
            const input = edited(fs.readFileSync(path.join(root, c.source)), c.edit);
            const count = module.ccall('cpmxExpand', 'number', ['number', 'string'],
                                       [putInput(module, input), c.name]);
            const json = module.UTF8ToString(module.ccall('cpmxRowsJson', 'number', [], []));
            assert.strictEqual(json, c.rows);
            const rows = JSON.parse(json);
            assert.strictEqual(count, rows.length);
            const kept = rows.filter((row) => row.data !== null);
            const outputs = c.output === '-' ? [] : c.output.split(',');
            assert.strictEqual(kept.length, outputs.length);
            kept.forEach((row, i) => {
                const at = module.ccall('cpmxOutputData', 'number', ['number'], [row.data]);
                const size = module.ccall('cpmxOutputSize', 'number', ['number'], [row.data]);
                assert.deepStrictEqual(Buffer.from(module.HEAPU8.subarray(at, at + size)),
                                       expectedOutput(outputs[i]), 'output ' + i);
            });
            module.ccall('cpmxRelease', null, [], []);
        });
    }
});

test('the WebAssembly build tells its version', async () => {
    const module = await loadModule();
    const version = module.UTF8ToString(module.ccall('cpmxVersion', 'number', [], []));
    const project = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8');
    assert.strictEqual(version, /project\(\w+ VERSION (\S+)/.exec(project)[1]);
});

// A fixed-seed generator (xorshift32), so that a failure comes back on every run.
function randomSource(seed) {
    let state = seed >>> 0;
    return (limit) => {
        state ^= state << 13;
        state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        return state % limit;
    };
}

test('hostile inputs give rows and leave the module working', async () => {
    const module = await loadModule();
    const seedDir = path.join(root, 'fuzz', 'seeds', 'cpmx_file');
    const seeds = fs.readdirSync(seedDir).sort()
        .map((name) => fs.readFileSync(path.join(seedDir, name)))
        .filter((bytes) => bytes.length > 0);
    const random = randomSource(14);
    const letter = fs.readFileSync(path.join(root, 'examples', 'letter.dzt'));
    const Rounds = 4000;
    for (let round = 0; round < Rounds; round++) {
        const input = Uint8Array.from(seeds[round % seeds.length]);
        // A few bytes changed, and now and then the input cut short.
        for (let changes = 1 + random(4); changes > 0; changes--) {
            input[random(input.length)] = random(256);
        }
        const length = random(8) === 0 ? random(input.length + 1) : input.length;
        const count = module.ccall('cpmxExpand', 'number', ['number', 'string'],
                                   [putInput(module, input.subarray(0, length)), 'hostile']);
        const json = module.UTF8ToString(module.ccall('cpmxRowsJson', 'number', [], []));
        assert.strictEqual(JSON.parse(json).length, count, 'round ' + round);
        assert.ok(count >= 1, 'round ' + round);
        module.ccall('cpmxRelease', null, [], []);
    }
    // A good file still expands whole afterwards.
    module.ccall('cpmxExpand', 'number', ['number', 'string'],
                 [putInput(module, letter), 'letter.dzt']);
    const rows = JSON.parse(module.UTF8ToString(module.ccall('cpmxRowsJson', 'number', [], [])));
    assert.strictEqual(rows[0].status, 'ok');
    assert.strictEqual(rows[0].expanded, 877);
    module.ccall('cpmxRelease', null, [], []);
});

// A file read again for the outputs whose names were refused: only those are expanded, each
// with its row's place, its library's folder, the refused name and its own outcome, and the
// row of the second reading, which tells its size and checksum.
test('the second reading gives the outputs of refused names', async () => {
    const module = await loadModule();
    const letter = fs.readFileSync(path.join(root, 'examples', 'letter.dzt'));
    const original = fs.readFileSync(path.join(root, 'examples', 'original', 'letter.txt'));
    const disk = fs.readFileSync(path.join(root, 'tests', 'web', 'fixtures', 'disk.lbr'));
    const slashed = Uint8Array.from(letter);
    slashed[4] = 0x2f;  // LE/TER.TXT
    // The library's vimbled member gets the same name; its CRC no longer holds.
    const member = Uint8Array.from(disk);
    member[Buffer.from(disk).indexOf('LETTER.TXT[from Peter]') + 2] = 0x2f;
    const cases = [
        // shownAs: the input's name (default: the case's); outputs: each {row, folder, name,
        // data, status, error}; expansions: the status, expanded size and checksum of each
        // one's second reading; bytes: each output's
        {name: 'RefusedName', input: slashed,
         outputs: [{row: 0, folder: null, name: 'le/ter.txt', data: 0, status: 'ok',
                    error: null}],
         expansions: [['ok', original.length, 'ok']], bytes: [original]},
        {name: 'NothingRefused', input: letter, outputs: [], expansions: [], bytes: []},
        {name: 'RefusedMember', shownAs: 'disk.lbr', input: member,
         outputs: [{row: 1, folder: 'disk', name: 'le/ter.txt', data: 0, status: 'failed',
                    error: 'member CRC error'}],
         expansions: [['failed', original.length, 'ok']], bytes: [original]},
    ];
    for (const c of cases) {
        const count = module.ccall('cpmxExpandRenamed', 'number', ['number', 'string'],
                                   [putInput(module, c.input), c.shownAs || c.name]);
        const outputs = JSON.parse(module.UTF8ToString(
            module.ccall('cpmxRenamedJson', 'number', [], [])));
        assert.deepStrictEqual(outputs.map(({expansion, ...output}) => output), c.outputs,
                               c.name);
        assert.deepStrictEqual(
            outputs.map(({expansion}) => [expansion.status, expansion.expanded,
                                          expansion.checksum]),
            c.expansions, c.name);
        assert.strictEqual(count, c.bytes.length, c.name);
        c.bytes.forEach((expected, i) => {
            const at = module.ccall('cpmxRenamedData', 'number', ['number'], [i]);
            const size = module.ccall('cpmxRenamedSize', 'number', ['number'], [i]);
            assert.deepStrictEqual(Buffer.from(module.HEAPU8.subarray(at, at + size)), expected,
                                   c.name + ' output ' + i);
        });
        module.ccall('cpmxReleaseRenamed', null, [], []);
    }
});
