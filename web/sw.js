// The page's service worker: it keeps a copy of every file of the page, the WebAssembly
// module among them, so that the page loads and expands files with no network at all once it
// has been opened.
//
// Every request of the page and of its workers goes to the server first, and what it gives
// is kept: online, the page is always the server's latest. When the server cannot be reached,
// the copy answers. A new version of the page keeps its copies under a name of its own; the
// copies of the versions before it are deleted once it is in charge.
'use strict';

const CacheName = 'cpmx-page-@PROJECT_VERSION@';
const PageFiles = [
    './', 'index.html', 'style.css', 'app.js', 'worker.js', 'text.js', 'rows.js', 'zip.js',
    'cpmx.js', 'cpmx.wasm', 'manifest.webmanifest', 'icon.svg',
];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CacheName)
                        .then((cache) => cache.addAll(PageFiles))
                        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
                        .then((names) => Promise.all(names
                            .filter((name) => name.startsWith('cpmx-page-') && name !== CacheName)
                            .map((name) => caches.delete(name))))
                        .then(() => self.clients.claim()));
});

// The server's answer, kept while the page already reads it; or, when there is none, the
// copy kept before.
async function answer(event) {
    const request = event.request;
    const cache = await caches.open(CacheName);
    let response;
    try {
        response = await fetch(request);
    } catch (error) {
        const kept = await cache.match(request, {ignoreSearch: true});
        if (kept) {
            return kept;
        }
        throw error;
    }
    // Only a whole answer is kept; a copy that cannot be kept leaves the answer as it is.
    if (response.status === 200) {
        event.waitUntil(cache.put(request, response.clone()).catch(() => {}));
    }
    return response;
}

self.addEventListener('fetch', (event) => {
    const request = event.request;
    // Only the page's own files: a blob: link of an output never comes here.
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
        return;
    }
    event.respondWith(answer(event));
});
