// What the page shows of a file's text and names, for display only: the downloads keep every
// byte. CP/M text ends its lines with CR LF and its last record with 0x1A, the end of text,
// followed by more 0x1A (or whatever the record held) up to 128 bytes. WordStar and its kin set
// bit 7 of some letters to mark soft breaks and such; for reading it is cleared.
//
// Recorded names are hostile text: a byte below 0x20, 0x7F or one of the C1 controls
// 0x80 to 0x9F is shown as \xNN. The page puts every such text into the document as text,
// never as markup; a download name is made safe for any file system on top of that.
// The page and the tests under Node load this same file.
(function (root) {
    'use strict';

    const EndOfText = 0x1a;
    const CarriageReturn = 0x0d;
    const LineFeed = 0x0a;
    const Tab = 0x09;
    const FormFeed = 0x0c;
    const SevenBits = 0x7f;
    // Of the first bytes up to the end of text, this share must be printable or white space.
    const TextSample = 4096;
    const TextShare = 0.95;
    const ControlPictures = 0x2400;  // U+2400 to U+241F picture the control bytes 0 to 31

    function isTextByte(b) {
        const c = b & SevenBits;
        return (c >= 0x20 && c < SevenBits) || c === Tab || c === LineFeed ||
            c === CarriageReturn || c === FormFeed;
    }

    // True when the bytes read as text: almost all printable, and not empty.
    function looksLikeText(bytes) {
        let count = 0;
        let texty = 0;
        for (; count < bytes.length && count < TextSample; count++) {
            const b = bytes[count];
            if (b === EndOfText) {
                break;
            }
            if (b === 0) {
                return false;
            }
            if (isTextByte(b)) {
                texty++;
            }
        }
        return count > 0 && texty >= TextShare * count;
    }

    // The text of the first `limit` bytes (up to the end of text), with CR LF, a lone CR and
    // a lone LF all as one line end, bit 7 cleared, and other control bytes as their pictures.
    // truncated: more text follows beyond the limit.
    function textPreview(bytes, limit) {
        const end = Math.min(bytes.length, limit);
        let text = '';
        let i = 0;
        for (; i < end; i++) {
            const c = bytes[i] & SevenBits;
            if (bytes[i] === EndOfText) {
                return {text: text, truncated: false};
            }
            if (c === CarriageReturn) {
                if (i + 1 < bytes.length && bytes[i + 1] === LineFeed) {
                    i++;
                }
                text += '\n';
            } else if (c === LineFeed || c === Tab) {
                text += String.fromCharCode(c);
            } else if (c < 0x20) {
                text += String.fromCharCode(ControlPictures + c);
            } else if (c === SevenBits) {
                text += '\u2421';
            } else {
                text += String.fromCharCode(c);
            }
        }
        return {text: text, truncated: i < bytes.length && bytes[i] !== EndOfText};
    }

    // A recorded name (bytes as the characters U+0000 to U+00FF) as the page shows it.
    function displayName(name) {
        let shown = '';
        for (const ch of name) {
            const code = ch.codePointAt(0);
            if (code < 0x20 || (code >= SevenBits && code < 0xa0)) {
                shown += '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
            } else {
                shown += ch;
            }
        }
        return shown;
    }

    // A name under which any system saves the file: printable ASCII without the characters
    // that some file system reserves, not starting with a dot or a space, never empty. A name
    // of dots and blanks alone (such as "..") is "unnamed": made safe it would be underscores
    // alone, which a browser may set aside for a name of its own ("download").
    function downloadName(name) {
        if (/^[. ]*$/.test(name)) {
            return 'unnamed';
        }
        let safe = '';
        for (const ch of name) {
            const code = ch.codePointAt(0);
            safe += code < 0x20 || code >= SevenBits || '<>:"/\\|?*'.includes(ch) ? '_' : ch;
        }
        safe = safe.replace(/^[. ]/, '_').replace(/[. ]$/, '_');
        return safe === '' ? 'unnamed' : safe;
    }

    // `name`, or, when `taken` has it already, the name with ~2, ~3 ... before its extension.
    // Case is ignored, as on the systems that unpack the ZIP. `taken` is a Map from each
    // upper-cased name given back to the number to try first when it comes again, so that a
    // name given a thousand times costs no more each time than the first: the time for all
    // the names stays proportional to their number. The name given back is added to `taken`.
    function uniqueName(name, taken) {
        const key = name.toUpperCase();
        if (!taken.has(key)) {
            taken.set(key, 2);
            return name;
        }
        // The extension is that of the last part: a folder's dot is no extension.
        const dot = name.lastIndexOf('.');
        const start = name.lastIndexOf('/') + 1;
        const stem = dot > start ? name.slice(0, dot) : name;
        const extension = dot > start ? name.slice(dot) : '';
        let n = taken.get(key);
        let candidate = stem + '~' + n + extension;
        while (taken.has(candidate.toUpperCase())) {
            n++;
            candidate = stem + '~' + n + extension;
        }
        taken.set(key, n + 1);
        taken.set(candidate.toUpperCase(), 2);
        return candidate;
    }

    const api = {looksLikeText, textPreview, displayName, downloadName, uniqueName};
    if (typeof module === 'object' && module.exports) {
        module.exports = api;
    } else {
        root.CpmxText = api;
    }
})(typeof self !== 'undefined' ? self : this);
