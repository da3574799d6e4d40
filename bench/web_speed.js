// The WebAssembly build's speed under Node, through the same calls the page's worker makes:
// each input of the benchmark corpus is copied into the module's room for its input and
// expanded into memory, its output checked against the original (an LZH expansion against
// the original and its 0x1A record fill), then timed: the median of RUNS expansions. Every
// input is first expanded a few times untimed, so that the engine has compiled the module's
// code in its optimising tier before anything is timed.
//
//   node bench/web_speed.js CPMX_JS CORPUS RUNS SET...
//
// Prints one line per input: set, file, expanded bytes, median milliseconds, MB/s (10^6
// expanded bytes per second).
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const [modulePath, corpus, runsText, ...sets] = process.argv.slice(2);
const runs = Number(runsText);
const Inputs = ['vimbled.dzt', 'lzh20.lzh', 'lzh00.lzh', 'squeezed.tqt'];
const RecordSize = 128;
const RecordFill = 0x1a;

function expected(original, file) {
    if (!file.endsWith('.lzh') || original.length % RecordSize === 0) {
        return original;
    }
    const filled = Buffer.alloc(original.length + RecordSize - original.length % RecordSize,
                                RecordFill);
    original.copy(filled);
    return filled;
}

async function main() {
    const create = require(path.resolve(modulePath));
    const module = await create({wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')),
                                 print: () => {}, printErr: () => {}});
    const WarmUps = 3;
    for (const set of sets) {
        for (const file of Inputs) {
            const input = path.join(corpus, set, file);
            if (!fs.existsSync(input)) {
                continue;
            }
            const bytes = fs.readFileSync(input);
            for (let run = 0; run < WarmUps; run++) {
                const at = module.ccall('cpmxInputBuffer', 'number', ['number'], [bytes.length]);
                module.HEAPU8.set(bytes, at);
                module.ccall('cpmxExpand', 'number', ['number', 'string'], [bytes.length, file]);
                module.ccall('cpmxRelease', null, [], []);
            }
        }
    }
    for (const set of sets) {
        const original = fs.readFileSync(path.join(corpus, set, 'original'));
        for (const file of Inputs) {
            const input = path.join(corpus, set, file);
            if (!fs.existsSync(input)) {
                continue;
            }
            const bytes = fs.readFileSync(input);
            // The room first: making it may grow the memory, which gives HEAPU8 a new buffer.
            const at = module.ccall('cpmxInputBuffer', 'number', ['number'], [bytes.length]);
            module.HEAPU8.set(bytes, at);
            const times = [];
            for (let run = 0; run <= runs; run++) {
                const start = process.hrtime.bigint();
                module.ccall('cpmxExpand', 'number', ['number', 'string'], [bytes.length, file]);
                const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
                const rows = JSON.parse(module.UTF8ToString(
                    module.ccall('cpmxRowsJson', 'number', [], [])));
                if (run === 0) {  // the first run checks the bytes and is not timed
                    const at = module.ccall('cpmxOutputData', 'number', ['number'], [0]);
                    const size = module.ccall('cpmxOutputSize', 'number', ['number'], [0]);
                    const bytes = Buffer.from(module.HEAPU8.subarray(at, at + size));
                    if (rows[0].status !== 'ok' || !bytes.equals(expected(original, file))) {
                        throw new Error(set + '/' + file + ': the expansion differs');
                    }
                } else {
                    times.push(elapsed);
                }
                module.ccall('cpmxRelease', null, [], []);
            }
            times.sort((a, b) => a - b);
            const median = times[Math.floor(times.length / 2)];
            console.log([set, file, original.length, median.toFixed(1),
                         (original.length / median / 1000).toFixed(1)].join('\t'));
        }
    }
}

main().catch((error) => {
    console.error('web_speed: ' + error.message);
    process.exit(1);
});
