// The page: takes files from the file buttons or a drop, folders walked for their files, hands
// them to a pool of workers that run the decoders, and shows each row the decoders report,
// with a download link for every output, a text view for text, and one ZIP of all outputs.
//
// Time stays proportional to the number of files. The workers send their rows back as they
// are done, in any order; they wait in `arrived` until the next animation frame, which puts
// as many into the table as a few milliseconds allow, so that the page is laid out and
// painted once a frame however many files finish in it, and the main thread is never busy
// for long. Rows go into the table in the order the files were given: a file handed to a
// worker gets a placeholder row, in that order, which its rows replace; a file still waiting
// has no row and is only counted in the status line.
//
// Every name shown here comes from a file and may be hostile: it goes into the document as
// text (textContent, attribute values), never as markup, and a download name is made safe.
// While any file is waiting, being expanded or not yet shown, <body> has no data-idle; when
// the last one is in the table it gets data-idle="true".
(function () {
    'use strict';

    const PreviewLimit = 64 * 1024;
    const ZipName = 'cpmx-expanded.zip';
    const MaximumWorkers = 8;
    // A worker is handed a second file while it expands a first one, so that it starts on the
    // next at once, with no round trip through the page. Only the worker looks at a file's
    // size: in the page each first look at it asks the browser for it, and waits.
    const FilesPerWorker = 2;
    // Rows of one body of the table. A body far from the screen is neither laid out nor
    // painted (style.css), so a frame costs the bodies in view and those it changed, not the
    // thousands of rows before them.
    const SectionRows = 64;
    // Milliseconds of building rows in one animation frame; what is left waits for the next.
    const FrameBudget = 8;
    // When no frame comes (a page in a background tab), the rows are put in after this long.
    const FrameFallback = 100;
    // Milliseconds between two counts told to a screen reader while files are being expanded,
    // so that it is not given a new count for every file; the status line shown changes with
    // every frame.
    const SpokenInterval = 3000;
    const Stopped = 'stopped before it was expanded';
    const StoppedWhileExpanding = 'stopped while it was being expanded';
    const ColumnLabels = [
        'Input', 'Format', 'Recorded name', 'Stamp', 'Compressed', 'Expanded', 'Checksum',
        'Result', 'Output',
    ];
    // Texts at least this long are cut after a few lines in the table; the whole text is
    // in the cell's title and in the text view.
    const LongText = 40;

    // The files of this page's build (see sw.js): each is asked for under its stamp.
    const BuildQuery =
        '?build=' + encodeURIComponent(document.querySelector('meta[name="cpmx-build"]').content);

    const fileInput = document.getElementById('files');
    const table = document.getElementById('results');
    const folderInput = document.getElementById('folder');
    const statusLine = document.getElementById('status');
    const spokenStatus = document.getElementById('status-spoken');
    const runStatus = document.getElementById('run');
    const stopButton = document.getElementById('stop');
    const onlyFailed = document.getElementById('only-failed');
    const runProgress = document.getElementById('run-progress');
    const saveAllButton = document.getElementById('save-all');
    const clearButton = document.getElementById('clear');
    const viewer = document.getElementById('viewer');
    const viewerName = document.getElementById('viewer-name');
    const viewerRecorded = document.getElementById('viewer-recorded');
    const viewerText = document.getElementById('viewer-text');
    const viewerMore = document.getElementById('viewer-more');
    const viewerClose = document.getElementById('viewer-close');

    // Every file given since the page was cleared, in the order given: {id, path (its name, or
    // its path inside a folder dropped or chosen), file (null when the browser could not give
    // it, error then says why), givenAt, worker (while one has it), placeholder (its row while
    // it has no other), progress (0 to 1, or null), rows (the decoders' rows once they came
    // back), outputs (those shown in the table: {container (the folder a container gives it,
    // or null), name, blob, crc, url, link, maker (the pool member that made the url), time,
    // damaged}, the bytes kept once, in the Blob behind the link)}.
    let files = [];
    let nextToSend = 0;  // files[nextToSend] is the first one no worker was given
    let nextToShow = 0;  // files[nextToShow] is the first one with no row in the table
    // Files whose rows came back while their placeholder is in the table.
    let arrived = [];
    // Files whose progress bar has moved since the last frame.
    let moved = new Set();
    let outputCount = 0;
    let section = table.tBodies[0];  // the body that rows are added to
    let sectionRows = 0;
    const counts = {done: 0, failed: 0, skipped: 0};
    // The pool: {worker, ready, broken, taken: the files it has, in the order given}.
    const pool = [];
    let workersBroken = '';  // why no worker can expand anything, when none can
    let nextId = 1;
    let frameAsked = false;
    let lastSpoken = 0;
    let zipNamesTold = true;  // every output's row tells its name in the ZIP when it differs
    let viewerOpener = null;

    function setIdle(idle) {
        if (idle) {
            document.body.setAttribute('data-idle', 'true');
        } else {
            document.body.removeAttribute('data-idle');
        }
    }

    // Every file given has its rows in the table.
    function isIdle() {
        return counts.done === files.length;
    }

    // One formatter for every number: toLocaleString makes a new one at each call.
    const numbers = new Intl.NumberFormat('en-US');

    function formatCount(n) {
        return n === null || n === undefined ? '' : numbers.format(n);
    }

    // A cell of `text`. A long name or stamp is cut after a few lines, its whole text on
    // hover; other texts wrap whole.
    function cell(row, index, text, className) {
        const td = document.createElement('td');
        td.setAttribute('data-label', ColumnLabels[index]);
        if (className) {
            td.className = className;
        }
        if (text !== undefined && text !== null && text !== '') {
            if (className === 'name' && text.length >= LongText) {
                const clipped = document.createElement('span');
                clipped.className = 'clipped';
                clipped.textContent = text;
                td.title = text;
                td.appendChild(clipped);
            } else {
                td.textContent = text;
            }
        }
        row.appendChild(td);
        return td;
    }

    // A row for a file that a worker has: its name and a progress bar.
    function placeholderRow(entry) {
        const tr = document.createElement('tr');
        tr.className = 'pending';
        tr.setAttribute('data-input', entry.path);
        cell(tr, 0, CpmxText.displayName(entry.path), 'name');
        const progressCell = cell(tr, 1, null);
        progressCell.colSpan = ColumnLabels.length - 1;
        const progress = document.createElement('progress');
        progress.max = 1;
        progress.value = entry.progress || 0;
        progress.setAttribute('aria-label', 'Expanding ' + CpmxText.displayName(entry.path));
        progressCell.appendChild(progress);
        const note = document.createElement('span');
        note.textContent = ' expanding';
        progressCell.appendChild(note);
        return tr;
    }

    function lastPart(path) {
        const slash = path.lastIndexOf('/');
        return slash < 0 ? path : path.slice(slash + 1);
    }

    // The row for one result of the decoders (see worker.js for its members), with the words
    // CpmxRows gives it.
    function resultRow(result, words, entry, fileStatus) {
        const tr = document.createElement('tr');
        const format = result.format || 'none';
        // A library's members come inside a folder named after the library, as cpmx writes
        // them; the link saves under the output's own name, made safe, and the ZIP puts it in
        // the folder (see CpmxFolders.zipNames).
        const isMember = result.member !== null && result.member !== undefined;
        const hasData = result.blob !== null && result.blob !== undefined;
        const outputName = hasData ? CpmxText.downloadName(lastPart(result.output)) : '';
        const slash = hasData ? result.output.lastIndexOf('/') : -1;
        tr.setAttribute('data-input', result.path);
        tr.setAttribute('data-format', format);
        tr.setAttribute('data-status', words.status);
        tr.setAttribute('data-file-status', fileStatus);
        tr.setAttribute('data-output', outputName);
        if (isMember) {
            tr.className = 'member';
        } else if (format === 'lbr' || format === 'arc' || words.container) {
            // A library, or any input whose members follow it.
            tr.className = 'library';
        }

        cell(tr, 0, words.input, 'name');
        cell(tr, 1, words.format);
        cell(tr, 2, result.name === null ? '' : CpmxText.displayName(result.name), 'name');
        if (result.stamp === null) {
            cell(tr, 3, words.date, 'date');  // a member's date, when its container records one
        } else {
            cell(tr, 3, CpmxText.displayName(result.stamp), 'name');
        }
        cell(tr, 4, formatCount(result.compressed), 'number');
        cell(tr, 5, formatCount(result.expanded), 'number');
        cell(tr, 6, words.checksum);
        const resultCell = cell(tr, 7, words.result, 'result');
        for (const [text, kind] of [[words.hint, 'hint'], [words.note, 'fill']]) {
            if (text) {
                const line = document.createElement('span');
                line.className = kind;
                line.textContent = text;
                resultCell.appendChild(line);
            }
        }
        const outputCell = cell(tr, 8, null, 'output');

        if (hasData) {
            const url = result.url;
            const link = document.createElement('a');
            link.href = url;
            link.download = outputName;
            link.textContent = outputName;
            outputCell.appendChild(link);
            if (result.text) {
                const view = document.createElement('button');
                view.type = 'button';
                view.textContent = 'View text';
                // The name spoken begins with the words shown.
                view.setAttribute('aria-label', 'View text of ' + outputName);
                view.addEventListener('click', () => showText(outputName, result, view));
                outputCell.appendChild(view);
            }
            for (const mark of words.marks) {
                const span = document.createElement('span');
                span.className = 'mark ' + mark.kind;
                span.textContent = mark.text;
                span.title = mark.title;
                outputCell.appendChild(span);
            }
            const time =
                typeof result.time === 'number' ? new Date(result.time * 1000) : entry.givenAt;
            outputCount++;
            zipNamesTold = false;
            entry.outputs.push({
                container: slash < 0 ? null : result.output.slice(0, slash), name: outputName,
                blob: result.blob, crc: result.crc, url: url, link: link, maker: entry.maker,
                time: time, damaged: words.marks.some((mark) => mark.kind === 'damaged'),
            });
        }
        return tr;
    }

    // The first PreviewLimit bytes, and one more to know whether more text follows; above
    // them the recorded name and stamp whole, however long.
    async function showText(name, result, opener) {
        const start = new Uint8Array(await result.blob.slice(0, PreviewLimit + 1).arrayBuffer());
        const preview = CpmxText.textPreview(start, PreviewLimit);
        viewerName.textContent = name;
        const recorded = (result.name === null ? '' : CpmxText.displayName(result.name)) +
            (result.stamp === null ? '' : CpmxText.displayName(result.stamp));
        viewerRecorded.textContent = recorded === '' ? '' : 'Recorded name: ' + recorded;
        viewerRecorded.hidden = recorded === '';
        viewerText.textContent = preview.text;
        viewerMore.hidden = !preview.truncated;
        viewer.hidden = false;
        viewerOpener = opener;
        // The view's heading comes into sight below the status bar (see the scroll padding
        // in style.css), and then the text takes the focus where it is.
        viewer.scrollIntoView({block: 'start'});
        viewerText.focus({preventScroll: true});
    }

    function closeText() {
        if (viewer.hidden) {
            return;
        }
        viewer.hidden = true;
        viewerText.textContent = '';
        if (viewerOpener && document.contains(viewerOpener)) {
            viewerOpener.focus();
        }
        viewerOpener = null;
    }

    viewerClose.addEventListener('click', closeText);
    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && !viewer.hidden) {
            event.preventDefault();
            closeText();
        }
    });

    function updateControls() {
        const idle = isIdle();
        saveAllButton.disabled = outputCount === 0 || !idle;
        clearButton.disabled = files.length === 0 || !idle;
        stopButton.disabled = idle;
    }

    function plural(n, one, many) {
        return numbers.format(n) + ' ' + (n === 1 ? one : many);
    }

    // The status line and the run's progress bar, at every frame; a screen reader is told
    // the count every SpokenInterval while files are being expanded, and the end at once.
    function showStatus(now) {
        const ready = pool.some((member) => member.ready);
        let text;
        if (workersBroken && isIdle()) {
            text = workersBroken;
        } else if (!isIdle()) {
            const waiting = files.length - nextToSend;
            text = (ready || workersBroken ? 'Expanding: ' : 'Loading the decoders: ') +
                plural(counts.done, 'file', 'files') + ' of ' + numbers.format(files.length) +
                ' done' + (waiting > 0 ? ', ' + numbers.format(waiting) + ' waiting' : '') + '.';
        } else if (!ready) {
            text = 'Loading the decoders…';
        } else if (files.length === 0) {
            text = 'Ready: drop files or folders, or choose them.';
        } else {
            text = 'Done: ' + plural(counts.done, 'file', 'files') + ', ' +
                numbers.format(counts.failed) + ' with a failure, ' +
                numbers.format(counts.skipped) + ' skipped.';
        }
        if (statusLine.textContent !== text) {
            statusLine.textContent = text;
        }
        if (isIdle() || lastSpoken === 0 || now - lastSpoken >= SpokenInterval) {
            lastSpoken = isIdle() ? 0 : now;
            if (spokenStatus.textContent !== text) {
                spokenStatus.textContent = text;
            }
        }
        runProgress.hidden = isIdle();
        runProgress.max = Math.max(files.length, 1);
        runProgress.value = counts.done;
    }

    // The rows of one file, in a fragment; counts the file and keeps its outputs.
    function fileRows(entry) {
        const fragment = document.createDocumentFragment();
        const described = CpmxRows.describe(entry.rows);
        for (let i = 0; i < entry.rows.length; i++) {
            // The row names the file as it was given, not as it came back.
            entry.rows[i].path = entry.path;
            fragment.appendChild(
                resultRow(entry.rows[i], described.rows[i], entry, described.status));
        }
        counts.done++;
        if (described.status === 'failed') {
            counts.failed++;
        } else if (described.status === 'skipped') {
            counts.skipped++;
        }
        entry.rows = null;  // the table has them now
        entry.worker = null;
        return fragment;
    }

    // One animation frame's work: rows that came back replace their placeholders, and the
    // files handed out since the last frame get their rows (or placeholders) at the end of
    // the table, until FrameBudget is spent.
    function showRows(budget = FrameBudget) {
        frameAsked = false;
        const start = performance.now();
        let used = 0;
        for (; used < arrived.length && performance.now() - start < budget; used++) {
            const entry = arrived[used];
            const placeholder = entry.placeholder;
            entry.placeholder = null;
            moved.delete(entry);
            placeholder.replaceWith(fileRows(entry));
        }
        arrived = used === arrived.length ? [] : arrived.slice(used);
        for (; nextToShow < nextToSend && performance.now() - start < budget; nextToShow++) {
            const entry = files[nextToShow];
            if (sectionRows >= SectionRows) {
                section = document.createElement('tbody');
                table.appendChild(section);
                sectionRows = 0;
            }
            if (entry.rows) {
                sectionRows += entry.rows.length;
                section.appendChild(fileRows(entry));
            } else {
                entry.placeholder = placeholderRow(entry);
                sectionRows++;
                section.appendChild(entry.placeholder);
            }
        }
        for (const entry of moved) {
            if (entry.placeholder) {
                entry.placeholder.querySelector('progress').value = entry.progress;
            }
        }
        moved.clear();
        showStatus(performance.now());
        if (isIdle() && !zipNamesTold) {
            tellZipNames();
        }
        updateControls();
        setIdle(isIdle());
        if (arrived.length > 0 || nextToShow < nextToSend) {
            askFrame();  // what the budget left for the next frame
        }
    }

    function askFrame() {
        if (frameAsked) {
            return;
        }
        frameAsked = true;
        let done = false;
        const once = () => {
            if (!done) {
                done = true;
                showRows();
            }
        };
        requestAnimationFrame(once);
        setTimeout(once, FrameFallback);
    }

    // Once every row is in, each output whose name in the ZIP differs from its own path (a
    // later output of a name taken, a container's folder numbered) says so on its row: both
    // may say ok, and only the ZIP tells them apart.
    function tellZipNames() {
        zipNamesTold = true;
        const outputs = zipOutputs();
        const names = CpmxFolders.zipNames(outputs);
        outputs.forEach((item, i) => {
            const output = item.output;
            if (output.zipMark) {
                output.zipMark.remove();
                output.zipMark = null;
            }
            if (names[i] !== CpmxFolders.plainZipName(item)) {
                output.zipMark = document.createElement('span');
                output.zipMark.className = 'zip-name';
                output.zipMark.textContent = 'in the ZIP: ' + names[i];
                output.link.parentElement.appendChild(output.zipMark);
            }
        });
    }

    // Every output shown, in the order of the table, which is the order the files were given,
    // as CpmxFolders takes them.
    function zipOutputs() {
        return files.flatMap((entry) => entry.outputs.map((output) => ({
            input: entry.path, file: entry.id, container: output.container, name: output.name,
            damaged: output.damaged, output: output,
        })));
    }

    // A file that no worker could take, or that was stopped, still gets its row.
    function failedRows(entry, message, status = 'failed') {
        return [{
            path: entry.path, format: null, name: null, stamp: null, output: null,
            compressed: entry.file ? entry.file.size : null, expanded: null, checksum: null,
            status: status, error: message, member: null, blob: null,
        }];
    }

    // The rows of `entry` came back (or were made here): it waits for the next frame.
    function rowsCame(entry, rows) {
        entry.rows = rows;
        if (entry.placeholder) {
            arrived.push(entry);
        }
        askFrame();
    }

    function canTake(member) {
        return member.ready && !member.broken && member.taken.length < FilesPerWorker;
    }

    // Hands the next files to the workers that can take them, in the order given.
    function handOut() {
        while (nextToSend < files.length) {
            const entry = files[nextToSend];
            if (workersBroken || entry.file === null) {
                nextToSend++;
                rowsCame(entry, failedRows(entry, entry.error || workersBroken));
                continue;
            }
            let chosen = null;
            for (const member of pool) {
                if (canTake(member) &&
                    (chosen === null || member.taken.length < chosen.taken.length)) {
                    chosen = member;
                }
            }
            if (chosen === null) {
                break;
            }
            nextToSend++;
            entry.worker = chosen;
            chosen.taken.push(entry);
            chosen.worker.postMessage(
                {type: 'expand', id: entry.id, name: entry.path, file: entry.file});
        }
        askFrame();
    }

    // given: [{path, file, error}], as CpmxFolders gives them.
    function addFiles(given) {
        if (given.length === 0) {
            return;
        }
        setIdle(false);
        const givenAt = new Date();
        for (const item of given) {
            files.push({
                id: nextId++, path: item.path, file: item.file, error: item.error || null,
                givenAt: givenAt, worker: null, maker: null, placeholder: null, progress: null,
                rows: null, outputs: [],
            });
        }
        lastSpoken = 0;
        handOut();
    }

    function plainFiles(fileList) {
        return Array.from(fileList, (file) => ({path: file.name, file: file}));
    }

    function takenEntry(member, id) {
        const at = member.taken.findIndex((entry) => entry.id === id);
        return at < 0 ? null : member.taken.splice(at, 1)[0];
    }

    function onWorkerMessage(member, message) {
        if (message.type === 'ready') {
            member.ready = true;
            handOut();
        } else if (message.type === 'progress') {
            const entry = member.taken.find((taken) => taken.id === message.id);
            if (entry) {
                entry.progress = message.total > 0 ? message.done / message.total : 0;
                moved.add(entry);
                askFrame();
            }
        } else if (message.type === 'rows') {
            const entry = takenEntry(member, message.id);
            if (entry) {
                entry.maker = member;
                rowsCame(entry, message.rows);
            }
            handOut();
        } else if (message.type === 'broken') {
            workerBroke(member, message.message);
        }
    }

    // A worker that cannot load the decoders fails the files it has; the others go on. When
    // none is left, every file still waiting fails with the reason.
    function workerBroke(member, reason) {
        if (member.broken) {
            return;
        }
        // The worker is left to run: the links of what it expanded hold only while it does.
        member.broken = true;
        const message = 'The decoders could not be loaded in this browser: ' + reason;
        for (const entry of member.taken) {
            rowsCame(entry, failedRows(entry, reason));
        }
        member.taken = [];
        if (pool.every((other) => other.broken)) {
            workersBroken = message;
        }
        handOut();
    }

    // A new member of the pool, or null when the browser cannot start a worker.
    function startWorker() {
        let worker;
        try {
            worker = new Worker('worker.js' + BuildQuery);
        } catch (error) {
            workersBroken = 'This browser cannot run the decoders: ' + error.message;
            return null;
        }
        const member = {worker: worker, ready: false, broken: false, taken: []};
        worker.addEventListener('message', (event) => onWorkerMessage(member, event.data));
        worker.addEventListener('error', (event) => {
            event.preventDefault();
            workerBroke(member, event.message || 'worker error');
        });
        return member;
    }

    function startWorkers() {
        if (window.location.protocol === 'file:') {
            workersBroken = 'Browsers run this page\'s decoders only when it comes from a web ' +
                'server: open it through web/serve.sh, or any server of the folder web/dist.';
            return;
        }
        const count = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, MaximumWorkers));
        for (let i = 0; i < count; i++) {
            const member = startWorker();
            if (member === null) {
                return;
            }
            pool.push(member);
        }
    }

    // Ends the worker of pool[at] and puts a fresh one in its place. The links the worker
    // made end with it, so those of its outputs in the table are made again here first.
    function replaceWorker(at) {
        const member = pool[at];
        for (const entry of files) {
            for (const output of entry.outputs) {
                if (output.maker === member) {
                    output.url = URL.createObjectURL(output.blob);
                    output.link.href = output.url;
                    output.maker = null;
                }
            }
        }
        member.worker.terminate();
        const fresh = startWorker();
        if (fresh === null) {
            pool.splice(at, 1);
        } else {
            pool[at] = fresh;
        }
    }

    saveAllButton.addEventListener('click', () => {
        const outputs = zipOutputs();
        const names = CpmxFolders.zipNames(outputs);
        const entries = outputs.map((item, i) => ({
            name: names[i], data: item.output.blob, crc: item.output.crc, time: item.output.time,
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

    // Clear lets go of every output: the rows and their Blobs, and the workers, whose links
    // end with them and whose modules' memory has grown with the largest file they expanded;
    // a fresh pool takes the next files.
    clearButton.addEventListener('click', () => {
        for (const entry of files) {
            for (const output of entry.outputs) {
                if (output.maker === null) {
                    URL.revokeObjectURL(output.url);  // made here, by a Stop
                }
            }
        }
        outputCount = 0;
        for (const body of Array.from(table.tBodies)) {
            body.remove();
        }
        section = document.createElement('tbody');
        table.appendChild(section);
        sectionRows = 0;
        closeText();
        files = [];
        nextToSend = 0;
        nextToShow = 0;
        arrived = [];
        moved = new Set();
        counts.done = 0;
        counts.failed = 0;
        counts.skipped = 0;
        for (const member of pool) {
            member.worker.terminate();
        }
        pool.length = 0;
        workersBroken = '';
        startWorkers();
        showRows();
        // The focus was on Clear, which is now disabled: it goes to the first control.
        fileInput.focus();
    });

    // Stop ends the run: the files not yet given to a worker, and those a worker has, are
    // skipped; the rows already done stay, with their links.
    stopButton.addEventListener('click', () => {
        showRows(Infinity);  // every row that came back, into the table now
        for (let at = 0; at < pool.length; at++) {
            const member = pool[at];
            if (member.taken.length === 0) {
                continue;
            }
            const taken = member.taken;
            member.taken = [];
            replaceWorker(at);
            taken.forEach((entry, i) => rowsCame(
                entry, failedRows(entry, i === 0 ? StoppedWhileExpanding : Stopped, 'skipped')));
        }
        for (; nextToSend < files.length; nextToSend++) {
            rowsCame(files[nextToSend], failedRows(files[nextToSend], Stopped, 'skipped'));
        }
        showRows(Infinity);
        if (document.activeElement === stopButton || document.activeElement === document.body) {
            clearButton.focus();
        }
    });

    fileInput.addEventListener('change', () => {
        addFiles(plainFiles(fileInput.files));
        fileInput.value = '';
    });

    folderInput.addEventListener('change', () => {
        addFiles(CpmxFolders.chosenFiles(folderInput.files));
        folderInput.value = '';
    });

    onlyFailed.addEventListener('change', () => {
        table.classList.toggle('only-failed', onlyFailed.checked);
    });

    // What the status bar and the table's headings cover at the top of the window while
    // they stay in view, for the scroll padding and the headings' place (style.css). The
    // headings stay in view only where the table is laid out as columns.
    if (typeof ResizeObserver === 'function') {
        const headings = table.tHead;
        const observer = new ResizeObserver(() => {
            const style = document.documentElement.style;
            style.setProperty('--status-height', runStatus.getBoundingClientRect().height + 'px');
            const sticky = getComputedStyle(headings).position === 'sticky';
            style.setProperty('--headings-height',
                              (sticky ? headings.getBoundingClientRect().height : 0) + 'px');
        });
        observer.observe(runStatus);
        observer.observe(headings);
    }

    // A drop anywhere on the page counts as choosing those files; a folder dropped is walked
    // for its files.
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
        // The entries are to be taken while the event lasts; they are read after it.
        const items = Array.from(event.dataTransfer.items || [])
            .filter((item) => item.kind === 'file');
        const entries = items.map((item) => item.webkitGetAsEntry ? item.webkitGetAsEntry() : null);
        if (entries.length === 0 || !entries.some((entry) => entry && entry.isDirectory)) {
            addFiles(plainFiles(event.dataTransfer.files));
            return;
        }
        const plain = items.map((item) => item.getAsFile());
        setIdle(false);
        CpmxFolders.walkEntries(entries.map((entry, i) => entry || {plain: plain[i]}))
            .then(addFiles, (error) => {
                statusLine.textContent = 'The dropped folder could not be read: ' + error.message;
            })
            .finally(() => setIdle(isIdle()));
    });

    // The service worker keeps the page for use with no network; a browser that has none,
    // or refuses it, still runs the page.
    if ('serviceWorker' in navigator && window.location.protocol !== 'file:') {
        navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'}).catch(() => {});
    }
    startWorkers();
    showRows();
})();
