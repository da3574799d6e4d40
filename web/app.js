// The page: takes files from the file button or a drop, hands them one at a time to the
// worker that runs the decoders, and shows each row the decoders report, with a download link
// for every output, a text view for text, and one ZIP of all outputs.
//
// Every name shown here comes from a file and may be hostile: it goes into the document as
// text (textContent, attribute values), never as markup, and a download name is made safe.
// While any file is queued or being expanded, <body> has no data-idle; when the last is
// done it gets data-idle="true".
(function () {
    'use strict';

    const PreviewLimit = 64 * 1024;
    const ZipName = 'cpmx-expanded.zip';
    const NotCompressed = 'not a compressed file of a known kind';
    const DeletedMember = 'deleted from the library';
    const FormatLabels = {
        vimbled: 'vimbled',
        lzh: 'LZH',
        squeezed: 'squeezed',
        stored: 'stored',
        lbr: 'LBR library',
        none: 'not compressed',
    };
    const ChecksumLabels = {ok: 'ok', bad: 'bad', absent: 'none stored'};
    const ColumnLabels = [
        'Input', 'Format', 'Recorded name', 'Stamp', 'Compressed', 'Expanded', 'Checksum',
        'Result', 'Output',
    ];

    const fileInput = document.getElementById('files');
    const tableBody = document.querySelector('#results tbody');
    const statusLine = document.getElementById('status');
    const saveAllButton = document.getElementById('save-all');
    const clearButton = document.getElementById('clear');
    const viewer = document.getElementById('viewer');
    const viewerName = document.getElementById('viewer-name');
    const viewerText = document.getElementById('viewer-text');
    const viewerMore = document.getElementById('viewer-more');
    const viewerClose = document.getElementById('viewer-close');

    // Files waiting for the worker, in the order given: {id, file, placeholder}.
    const queue = [];
    // The file the worker has now, or null.
    let current = null;
    // Every output shown: {zipPath, blob, crc, url, time}. The bytes are kept once, in the
    // Blob behind the link.
    const outputs = [];
    let nextId = 1;
    let worker = null;
    let workerReady = false;
    let workerBroken = '';
    let filesDone = 0;
    let filesFailed = 0;
    let viewerOpener = null;

    function setIdle(idle) {
        if (idle) {
            document.body.setAttribute('data-idle', 'true');
        } else {
            document.body.removeAttribute('data-idle');
        }
    }

    function formatCount(n) {
        return n === null || n === undefined ? '' : n.toLocaleString('en-US');
    }

    function cell(row, index, text, className) {
        const td = document.createElement('td');
        td.setAttribute('data-label', ColumnLabels[index]);
        if (className) {
            td.className = className;
        }
        if (text !== undefined && text !== null) {
            td.textContent = text;
        }
        row.appendChild(td);
        return td;
    }

    // A row for a file not yet expanded: its name and a progress bar.
    function placeholderRow(file) {
        const tr = document.createElement('tr');
        tr.className = 'pending';
        tr.setAttribute('data-input', file.name);
        cell(tr, 0, CpmxText.displayName(file.name), 'name');
        const progressCell = cell(tr, 1, null);
        progressCell.colSpan = ColumnLabels.length - 1;
        const progress = document.createElement('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', 'Expanding ' + CpmxText.displayName(file.name));
        progressCell.appendChild(progress);
        const size = document.createElement('span');
        size.textContent = ' waiting · ' + formatCount(file.size) + ' bytes';
        progressCell.appendChild(size);
        return tr;
    }

    function lastPart(path) {
        const slash = path.lastIndexOf('/');
        return slash < 0 ? path : path.slice(slash + 1);
    }

    // The row for one result of the decoders (see worker.js for its members).
    function resultRow(result, dropTime) {
        const tr = document.createElement('tr');
        const format = result.format || 'none';
        // A library's members come inside a folder named after the library, as cpmx writes
        // them. Each part of the path is made safe on its own, and the link saves under the
        // last part.
        const isMember = result.member !== null && result.member !== undefined;
        const zipPath = result.output ?
            result.output.split('/').map(CpmxText.downloadName).join('/') :
            '';
        const hasData = result.data !== null && result.data !== undefined;
        const outputName = hasData ? lastPart(zipPath) : '';
        tr.setAttribute('data-input', result.path);
        tr.setAttribute('data-format', format);
        tr.setAttribute('data-status', result.status);
        tr.setAttribute('data-output', outputName);
        if (isMember) {
            tr.className = 'member';
        }

        const inputText = isMember ?
            '↳ ' + CpmxText.displayName(result.member) :
            CpmxText.displayName(result.path);
        cell(tr, 0, inputText, 'name');
        // No format: a deleted member, a file of no known kind, or one never decoded.
        let formatText = FormatLabels[format] || format;
        if (format === 'none') {
            formatText = isMember ? '—' : result.status === 'failed' ? 'not read' : formatText;
        }
        cell(tr, 1, formatText);
        cell(tr, 2, result.name === null ? '' : CpmxText.displayName(result.name), 'name');
        cell(tr, 3, result.stamp === null ? '' : CpmxText.displayName(result.stamp), 'name');
        cell(tr, 4, formatCount(result.compressed), 'number');
        cell(tr, 5, formatCount(result.expanded), 'number');
        cell(tr, 6, result.checksum === null ? '' : ChecksumLabels[result.checksum]);
        let reason = result.error ? CpmxText.displayName(result.error) : '';
        if (!reason && format === 'none') {
            reason = isMember ? DeletedMember : NotCompressed;
        }
        const resultText =
            result.status === 'ok' ? 'ok' : result.status + (reason ? ': ' + reason : '');
        cell(tr, 7, resultText, 'result');
        const outputCell = cell(tr, 8, null, 'output');

        if (hasData) {
            const bytes = new Uint8Array(result.data);
            const blob = new Blob([bytes], {type: 'application/octet-stream'});
            const url = URL.createObjectURL(blob);
            const link = document.createElement('a');
            link.href = url;
            link.download = outputName;
            link.textContent = outputName;
            outputCell.appendChild(link);
            if (CpmxText.looksLikeText(bytes)) {
                const view = document.createElement('button');
                view.type = 'button';
                view.textContent = 'View text';
                view.setAttribute('aria-label', 'View the text of ' + outputName);
                view.addEventListener('click', () => showText(outputName, blob, view));
                outputCell.appendChild(view);
            }
            if (result.status !== 'ok') {
                const mark = document.createElement('span');
                mark.className = 'damaged';
                mark.textContent = 'damaged';
                mark.title = 'The file is damaged: this is what could be expanded of it';
                outputCell.appendChild(mark);
            }
            const time = typeof result.time === 'number' ? new Date(result.time * 1000) : dropTime;
            outputs.push({zipPath: zipPath, blob: blob, crc: result.crc, url: url, time: time});
        }
        return tr;
    }

    // The first PreviewLimit bytes, and one more to know whether more text follows.
    async function showText(name, blob, opener) {
        const start = new Uint8Array(await blob.slice(0, PreviewLimit + 1).arrayBuffer());
        const preview = CpmxText.textPreview(start, PreviewLimit);
        viewerName.textContent = name;
        viewerText.textContent = preview.text;
        viewerMore.hidden = !preview.truncated;
        viewer.hidden = false;
        viewerOpener = opener;
        viewerText.focus();
    }

    viewerClose.addEventListener('click', () => {
        viewer.hidden = true;
        viewerText.textContent = '';
        if (viewerOpener && document.contains(viewerOpener)) {
            viewerOpener.focus();
        }
        viewerOpener = null;
    });

    function updateControls() {
        saveAllButton.disabled = outputs.length === 0 || current !== null;
        clearButton.disabled = tableBody.rows.length === 0 || current !== null || queue.length > 0;
    }

    function showStatus() {
        if (workerBroken) {
            statusLine.textContent = workerBroken;
        } else if (current) {
            const total = filesDone + queue.length + 1;
            statusLine.textContent = 'Expanding file ' + (filesDone + 1) + ' of ' + total + ': ' +
                CpmxText.displayName(current.file.name);
        } else if (!workerReady) {
            statusLine.textContent = 'Loading the decoders…';
        } else if (filesDone === 0) {
            statusLine.textContent = 'Ready: drop files or choose them.';
        } else {
            statusLine.textContent = 'Done: ' + filesDone +
                (filesDone === 1 ? ' file, ' : ' files, ') +
                filesFailed + ' with a failure.';
        }
    }

    function finish(entry, rows) {
        const dropTime = new Date();
        const fragment = document.createDocumentFragment();
        let failed = false;
        for (const result of rows) {
            // The row names the file as the browser gave it, not as it came back.
            result.path = entry.file.name;
            fragment.appendChild(resultRow(result, dropTime));
            failed = failed || result.status === 'failed';
        }
        entry.placeholder.replaceWith(fragment);
        filesDone++;
        if (failed) {
            filesFailed++;
        }
        current = null;
        next();
    }

    // A file that the worker could not take at all still gets its row.
    function failedRows(entry, message) {
        return [{
            path: entry.file.name, format: null, name: null, stamp: null, output: null,
            compressed: entry.file.size, expanded: null, checksum: null, status: 'failed',
            error: message, member: null, data: null,
        }];
    }

    function next() {
        if (current === null && queue.length > 0 && (workerReady || workerBroken)) {
            current = queue.shift();
            const entry = current;
            if (workerBroken) {
                finish(entry, failedRows(entry, workerBroken));
                return;
            }
            entry.placeholder.querySelector('span').textContent = ' expanding';
            entry.file.arrayBuffer().then(
                (buffer) => {
                    worker.postMessage(
                        {type: 'expand', id: entry.id, name: entry.file.name, bytes: buffer},
                        [buffer]);
                },
                () => finish(entry, failedRows(entry, 'the browser could not read this file')));
        }
        showStatus();
        updateControls();
        setIdle(current === null && queue.length === 0);
    }

    function addFiles(fileList) {
        const files = Array.from(fileList);
        if (files.length === 0) {
            return;
        }
        setIdle(false);
        for (const file of files) {
            const entry = {id: nextId++, file: file, placeholder: placeholderRow(file)};
            tableBody.appendChild(entry.placeholder);
            queue.push(entry);
        }
        next();
    }

    function onWorkerMessage(event) {
        const message = event.data;
        if (message.type === 'ready') {
            workerReady = true;
            next();
        } else if (message.type === 'progress' && current && message.id === current.id) {
            const progress = current.placeholder.querySelector('progress');
            progress.value = message.total > 0 ? message.done / message.total : 0;
        } else if (message.type === 'rows' && current && message.id === current.id) {
            finish(current, message.rows);
        } else if (message.type === 'broken') {
            workerBroken = 'The decoders could not be loaded in this browser: ' + message.message;
            workerReady = false;
            if (current) {
                finish(current, failedRows(current, message.message));
            } else {
                next();
            }
        }
    }

    function startWorker() {
        if (window.location.protocol === 'file:') {
            workerBroken = 'Browsers run this page\'s decoders only when it comes from a web ' +
                'server: open it through web/serve.sh, or any server of the folder web/dist.';
            next();
            return;
        }
        try {
            worker = new Worker('worker.js');
        } catch (error) {
            workerBroken = 'This browser cannot run the decoders: ' + error.message;
            next();
            return;
        }
        worker.addEventListener('message', onWorkerMessage);
        worker.addEventListener('error', (event) => {
            event.preventDefault();
            onWorkerMessage({data: {type: 'broken', message: event.message || 'worker error'}});
        });
    }

    saveAllButton.addEventListener('click', () => {
        const taken = new Set();
        const entries = outputs.map((output) => ({
            name: CpmxText.uniqueName(output.zipPath, taken),
            data: output.blob,
            crc: output.crc,
            time: output.time,
        }));
        let parts;
        try {
            parts = CpmxZip.zipParts(entries);
        } catch (error) {
            statusLine.textContent = 'No ZIP: ' + error.message;
            return;
        }
        const url = URL.createObjectURL(new Blob(parts, {type: 'application/zip'}));
        const link = document.createElement('a');
        link.href = url;
        link.download = ZipName;
        link.hidden = true;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    });

    clearButton.addEventListener('click', () => {
        for (const output of outputs) {
            URL.revokeObjectURL(output.url);
        }
        outputs.length = 0;
        tableBody.replaceChildren();
        viewer.hidden = true;
        filesDone = 0;
        filesFailed = 0;
        next();
    });

    fileInput.addEventListener('change', () => {
        addFiles(fileInput.files);
        fileInput.value = '';
    });

    // A drop anywhere on the page counts as choosing those files.
    let dragDepth = 0;
    document.addEventListener('dragenter', (event) => {
        event.preventDefault();
        dragDepth++;
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => {
        dragDepth = Math.max(0, dragDepth - 1);
        if (dragDepth === 0) {
            document.body.classList.remove('dragging');
        }
    });
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
    });
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        dragDepth = 0;
        document.body.classList.remove('dragging');
        addFiles(event.dataTransfer.files);
    });

    startWorker();
    next();
})();
