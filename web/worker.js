// The worker that runs the decoders, so that a file of tens of MiB never freezes the page.
// It loads the WebAssembly build (cpmx.js and cpmx.wasm), then takes one file at a time:
// the bytes go into the module's in-memory file system under a name of our own (never the
// dropped file's name), the decoders expand it into memory, and the rows come back to the
// page with each output's bytes moved, not copied.
//
// Messages to the page: {type: 'ready'}; {type: 'progress', id, done, total} (input bytes
// consumed, at most about twenty times a second); {type: 'rows', id, rows}; and
// {type: 'broken', message} when the module cannot be loaded.
//
// A row has the members of a `cpmx --json` line: path, format (or null), name, stamp,
// revision, output (a member's inside its library's folder), compressed, expanded, checksum,
// status, error and member; and time (seconds since 1970, or null), data (the output's bytes
// as an ArrayBuffer, or null when none was kept) and crc (their CRC-32, for the ZIP).
'use strict';

importScripts('cpmx.js', 'zip.js');

const ProgressInterval = 50;  // milliseconds between two progress messages
const InputFolder = '/dropped';

let cpmxModule = null;
let loading = null;  // the promise of a module being loaded
let pending = [];
let currentId = 0;
let lastProgress = 0;

function onProgress(done, total) {
    const now = Date.now();
    if (now - lastProgress >= ProgressInterval) {
        lastProgress = now;
        self.postMessage({type: 'progress', id: currentId, done: done, total: total});
    }
}

function loadModule() {
    return createCpmxModule({onProgress: onProgress, print: () => {}, printErr: () => {}})
        .then((loaded) => {
            cpmxModule = loaded;
            try {
                cpmxModule.FS.mkdir(InputFolder);
            } catch (error) {
                // already there
            }
        });
}

function expand(message) {
    const path = InputFolder + '/' + message.id;
    currentId = message.id;
    lastProgress = 0;
    const m = cpmxModule;
    try {
        m.FS.writeFile(path, new Uint8Array(message.bytes));
        const count = m.ccall('cpmxExpand', 'number', ['string', 'string'], [path, message.name]);
        const rows = JSON.parse(m.UTF8ToString(m.ccall('cpmxRowsJson', 'number', [], [])));
        if (rows.length !== count) {
            throw new Error('the decoders gave ' + count + ' rows, the list ' + rows.length);
        }
        const transfers = [];
        for (const row of rows) {
            if (row.data !== null) {
                const at = m.ccall('cpmxOutputData', 'number', ['number'], [row.data]);
                const size = m.ccall('cpmxOutputSize', 'number', ['number'], [row.data]);
                const bytes = m.HEAPU8.slice(at, at + size);
                row.crc = CpmxZip.crc32(bytes);
                row.data = bytes.buffer;
                transfers.push(bytes.buffer);
            }
        }
        m.ccall('cpmxRelease', null, [], []);
        m.FS.unlink(path);
        self.postMessage({type: 'rows', id: message.id, rows: rows}, transfers);
    } catch (error) {
        // Out of memory, most likely: this module is spent, the next file gets a new one.
        cpmxModule = null;
        self.postMessage({
            type: 'rows',
            id: message.id,
            rows: [{
                path: message.name, format: null, name: null, stamp: null, revision: null,
                output: null, compressed: message.bytes.byteLength, expanded: null,
                checksum: null, status: 'failed',
                error: 'the browser ran out of memory for this file (' + error.message + ')',
                member: null, time: null, data: null,
            }],
        });
    }
}

function work() {
    if (cpmxModule === null) {
        if (loading === null) {
            loading = loadModule().then(() => {
                loading = null;
                work();
            }, broken);
        }
        return;
    }
    while (cpmxModule !== null && pending.length > 0) {
        expand(pending.shift());
    }
    if (pending.length > 0) {
        work();
    }
}

function broken(error) {
    self.postMessage({type: 'broken', message: String(error && error.message || error)});
}

self.addEventListener('message', (event) => {
    if (event.data.type === 'expand') {
        pending.push(event.data);
        work();
    }
});

loading = loadModule().then(() => {
    loading = null;
    self.postMessage({type: 'ready'});
    work();
}, broken);
