// The page's service worker: it keeps a copy of every file of the page, the WebAssembly
// module among them, so that the page loads and expands files with no network at all once it
// has been opened.
//
// The files of one build belong together: index.html asks for each of them under the build's
// stamp (app.js?build=STAMP), which stamp.cmake derives from the bytes of all of them, so a
// page can never run the app.js of one build with the index.html of another, whatever a cache
// holds. This worker keeps one build's copies under a cache named by its stamp, fetched past
// the browser's HTTP cache when it installs (a static server gives Last-Modified and no
// Cache-Control, and the browser would take a file it fetched before as still fresh). Of the
// copies, those of the versions before it are deleted once it is in charge.
//
// A file of this worker's own build is answered from its copy: the stamp names its bytes.
// Every other request (the page itself, the manifest, a file of another build) goes to the
// server first, asking it whether the browser's copy is still current, and what it gives is
// kept: online, the page is always the server's latest. When the server cannot be reached,
// the copy answers.
'use strict';

const BuildStamp = '@BUILD_STAMP@';
const CacheName = 'cpmx-page-@PROJECT_VERSION@-' + BuildStamp;
const StampedFiles = [
    'style.css', 'app.js', 'worker.js', 'text.js', 'rows.js', 'zip.js', 'folders.js',
    'cpmx.js', 'cpmx.wasm', 'manifest.webmanifest', 'icon.svg',
];
// Asked for without a stamp: the page's own address, and what the manifest names.
const PlainFiles = ['./', 'index.html', 'manifest.webmanifest', 'icon.svg'];
const PageFiles =
    PlainFiles.concat(StampedFiles.map((file) => file + '?build=' + BuildStamp));

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CacheName)
                        .then((cache) => cache.addAll(PageFiles.map(
                            (file) => new Request(file, {cache: 'reload'}))))
                        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
                        .then((names) => Promise.all(names
                            .filter((name) => name.startsWith('cpmx-page-') && name !== CacheName)
                            .map((name) => caches.delete(name))))
                        .then(() => self.clients.claim()));
});

// The server's answer, checked with it even when the browser holds a copy; or, when there is
// none, the copy kept before. An answer of the page's own address, of a file without a stamp
// or of this build is kept while the page already reads it; a file of another build is not,
// as it belongs to the worker of that build.
async function fromServer(event, stamp) {
    const request = event.request;
    let response;
    try {
        // A page's own request (a navigation) cannot be made again with other settings; its
        // address can, and only the server's latest is wanted.
        response = await fetch(request.mode === 'navigate' ? request.url : request,
                               {cache: 'no-cache'});
    } catch (error) {
        const kept = await caches.match(
            request, {cacheName: CacheName, ignoreSearch: request.mode === 'navigate'});
        if (kept) {
            return kept;
        }
        throw error;
    }
    // Only a whole answer is kept, and only while this build's copies are: a worker whose
    // copies a newer one deleted makes no new ones. A copy that cannot be kept leaves the
    // answer as it is.
    if (response.status === 200 && (stamp === null || stamp === BuildStamp)) {
        const copy = response.clone();
        event.waitUntil(caches.has(CacheName)
                            .then((kept) => kept && caches.open(CacheName)
                                                        .then((cache) => cache.put(request, copy)))
                            .catch(() => {}));
    }
    return response;
}

async function answer(event) {
    const stamp = new URL(event.request.url).searchParams.get('build');
    if (stamp === BuildStamp) {
        const kept = await caches.match(event.request, {cacheName: CacheName});
        if (kept) {
            return kept;
        }
    }
    return fromServer(event, stamp);
}

self.addEventListener('fetch', (event) => {
    const request = event.request;
    // Only the page's own files: a blob: link of an output never comes here.
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
        return;
    }
    event.respondWith(answer(event));
});
