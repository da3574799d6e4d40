// One worker of the page's pool, so that a file of tens of MiB never freezes the page and
// every core expands files. Each worker loads its own instance of the WebAssembly build
// (cpmx.js and cpmx.wasm), then takes the files the page hands it, one after another in the
// order given. It reads each file itself, so the page never touches the bytes: they are copied
// once, into room the module keeps for the input, and the decoders read them there and
// expand them into memory; each output goes from the module's memory into a Blob, its
// one copy out, with its CRC-32, whether it reads as text, and the blob: URL of its link.
// Making that URL waits on the browser, so it is made here, beside the other workers, not in
// the page; it holds while this worker lives, which is as long as the page.
//
// Messages from the page: {type: 'expand', id, name, file} (a File). To the page: {type:
// 'ready'}; {type: 'progress', id, done, total} (input bytes consumed, at most about twenty
// times a second); {type: 'rows', id, rows}; and {type: 'broken', message} when the module
// cannot be loaded.
//
// A row has the members of a `cpmx --json` line: path, format (or null), name, stamp,
// revision, output (a member's inside its library's folder), compressed, expanded, checksum,
// status, error and member; and time (seconds since 1970, or null), blob (the output's bytes,
// or null when none was kept), url (its blob: URL), crc (their CRC-32, for the ZIP) and text
// (true when they read as text); and for an output whose recorded name was refused, renamed,
// refused and damaged (see addRenamed).
'use strict';

// The files of this worker's build: the page starts it as worker.js?build=STAMP.
const BuildQuery = self.location.search;
importScripts('cpmx.js' + BuildQuery, 'zip.js' + BuildQuery, 'text.js' + BuildQuery);

const ProgressInterval = 50;  // milliseconds between two progress messages
const RefusedName = 'refused output name "';
const KeptMemory = 256 * 1024 * 1024;  // bytes of module memory a worker keeps between files
const KeptInput = 16 * 1024 * 1024;  // bytes of input room kept for the next file

let cpmxModule = null;
let loading = null;  // the promise of a module being loaded
// The module compiled once, for every instance this worker makes: a fresh instance after a
// large file fetches and compiles nothing again.
let compiled = null;
const pending = [];
let currentId = 0;
let lastProgress = 0;

function onProgress(done, total) {
    const now = Date.now();
    if (now - lastProgress >= ProgressInterval) {
        lastProgress = now;
        self.postMessage({type: 'progress', id: currentId, done: done, total: total});
    }
}

function compileModule() {
    if (compiled === null) {
        compiled = fetch('cpmx.wasm' + BuildQuery, {credentials: 'same-origin'})
                       .then((response) => {
                           if (!response.ok) {
                               throw new Error('cpmx.wasm: ' + response.status);
                           }
                           return response.arrayBuffer();
                       })
                       .then((bytes) => WebAssembly.compile(bytes));
        compiled.catch(() => {
            compiled = null;  // the next try fetches it again
        });
    }
    return compiled;
}

function loadModule() {
    return compileModule()
        .then((wasmModule) => createCpmxModule({
            onProgress: onProgress,
            print: () => {},
            printErr: () => {},
            instantiateWasm: (imports, receiveInstance) => {
                WebAssembly.instantiate(wasmModule, imports)
                    .then((instance) => receiveInstance(instance, wasmModule), broken);
                return {};
            },
        }))
        .then((loaded) => {
            cpmxModule = loaded;
        });
}

function failedRow(message, error) {
    return {
        path: message.name, format: null, name: null, stamp: null, revision: null,
        output: null, compressed: message.file.size, expanded: null, checksum: null,
        status: 'failed', error: error, member: null, time: null, blob: null,
    };
}

// The output of `row`, `size` bytes at `at` in the module's memory, as a Blob with its link.
function keepOutput(row, at, size) {
    const output = cpmxModule.HEAPU8.subarray(at, at + size);
    row.crc = CpmxZip.crc32(output);
    row.text = CpmxText.looksLikeText(output);
    row.blob = new Blob([output], {type: 'application/octet-stream'});
    row.url = URL.createObjectURL(row.blob);
}

// A refused output name: the file is read again for the bytes of each such output, which the
// row then offers under the refused name made safe (renamed: true), inside its library's
// folder for a member. The row becomes what the second reading says of the expansion (its
// status, error, size and checksum), and keeps the words of the refusal in `refused`;
// damaged tells whether the expansion itself failed.
function addRenamed(rows, size, name) {
    const m = cpmxModule;
    m.ccall('cpmxExpandRenamed', 'number', ['number', 'string'], [size, name]);
    const outputs = JSON.parse(m.UTF8ToString(m.ccall('cpmxRenamedJson', 'number', [], [])));
    for (const renamed of outputs) {
        const row = rows[renamed.row];
        if (!row || !row.error || !row.error.startsWith(RefusedName)) {
            continue;
        }
        const safe = CpmxText.downloadName(renamed.name);
        row.output = renamed.folder === null ? safe : renamed.folder + '/' + safe;
        row.renamed = true;
        row.refused = row.error;
        row.status = renamed.expansion.status;
        row.error = renamed.expansion.error;
        row.expanded = renamed.expansion.expanded;
        row.checksum = renamed.expansion.checksum;
        row.damaged = renamed.status !== 'ok';
        keepOutput(row, m.ccall('cpmxRenamedData', 'number', ['number'], [renamed.data]),
                   m.ccall('cpmxRenamedSize', 'number', ['number'], [renamed.data]));
    }
    m.ccall('cpmxReleaseRenamed', null, [], []);
}

function expand(message) {
    let bytes;
    try {
        bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(message.file));
    } catch (error) {
        self.postMessage({
            type: 'rows', id: message.id,
            rows: [failedRow(message, 'the browser could not read this file')],
        });
        return;
    }
    currentId = message.id;
    lastProgress = 0;
    const m = cpmxModule;
    try {
        // The one copy of the input: into the module's room for it.
        const at = m.ccall('cpmxInputBuffer', 'number', ['number'], [bytes.length]);
        if (at === 0) {
            throw new Error('no room for the input');
        }
        m.HEAPU8.set(bytes, at);
        const count = m.ccall('cpmxExpand', 'number', ['number', 'string'],
                              [bytes.length, message.name]);
        const rows = JSON.parse(m.UTF8ToString(m.ccall('cpmxRowsJson', 'number', [], [])));
        if (rows.length !== count) {
            throw new Error('the decoders gave ' + count + ' rows, the list ' + rows.length);
        }
        for (const row of rows) {
            row.blob = null;
            if (row.data !== null) {
                keepOutput(row, m.ccall('cpmxOutputData', 'number', ['number'], [row.data]),
                           m.ccall('cpmxOutputSize', 'number', ['number'], [row.data]));
            }
            delete row.data;
        }
        m.ccall('cpmxRelease', null, [], []);
        if (rows.some((row) => row.error && row.error.startsWith(RefusedName))) {
            addRenamed(rows, bytes.length, message.name);
        }
        self.postMessage({type: 'rows', id: message.id, rows: rows});
        // A module's memory grows with its largest file and never shrinks: after a large one
        // this instance is let go, so that eight workers do not each keep that much.
        if (m.HEAPU8.length > KeptMemory) {
            cpmxModule = null;
        } else if (bytes.length > KeptInput) {
            m.ccall('cpmxReleaseInput', null, [], []);
        }
    } catch (error) {
        // Out of memory, most likely: this module is spent, the next file gets a new one.
        cpmxModule = null;
        self.postMessage({
            type: 'rows', id: message.id,
            rows: [failedRow(message, 'the browser ran out of memory for this file (' +
                             error.message + ')')],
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
