// The words of the table: what each row of one file says in its columns, from the rows the
// decoders gave for it (see worker.js). The decoders give the facts; this says them as a user
// reads them, and settles what only the whole file shows: a library with no members, and a
// library cut short, whose own row fails when one of its members runs past its end. The page
// and the tests under Node load this same file.
(function (root) {
    'use strict';

    const FormatLabels = {
        vimbled: 'vimbled',
        lzh: 'LZH',
        squeezed: 'squeezed',
        stored: 'stored',
        lbr: 'LBR library',
        arc: 'ARC archive',
        packed: 'packed',
        lzw12: 'LZW, 12 bits',
        lzw13: 'LZW, 13 bits',
    };
    const ChecksumLabels = {ok: 'ok', bad: 'bad', absent: 'none stored'};
    const NotCompressed = 'not a compressed file of a known kind';
    const EmptyFile = 'empty file';
    const DeletedMember = 'deleted from the library';
    const NoMembers = 'the library holds no members';
    const NoArchiveMembers = 'the archive holds no members';
    // The decoders' words for a member that lies past the end of its library's file.
    const MemberOutside = 'the member runs past the end of the library';
    const LibraryCut = 'the library is cut short';
    const RefusedName = 'refused output name "';
    const DamagedPrefix = 'DAMAGED-';
    // What a failure of the decoders means for the user, and what they can do, by the
    // message's first words; the first that matches is told.
    const Hints = [
        ['unexpected end of input', 'The file is cut short, as after a download or a copy that ' +
         'stopped: try another copy of it.'],
        ['the input ends inside the header', 'The file is cut short before its contents ' +
         'begin: try another copy of it.'],
        ['the name field is too long', 'The file is cut short or is not what its first bytes ' +
         'say: try another copy of it.'],
        ['checksum error', 'The expansion does not match the checksum the file records: the ' +
         'file was changed or damaged. Try another copy of it.'],
        ['member CRC error', 'The member does not match the checksum its library records: ' +
         'the library was damaged. Try another copy of it.'],
        ['invalid code stream', 'The compressed data is damaged: try another copy of the file.'],
        ['invalid node', 'The compressed data is damaged: try another copy of the file.'],
        ['unsupported code width', 'The file is damaged, or was made by a program that codes ' +
         'in a way these decoders do not know.'],
        ['unsupported payload revision', 'The file was made in a revision of its format that ' +
         'these decoders do not know, or it is damaged.'],
        ['unsupported method', 'The archive member is compressed in a way these decoders do ' +
         'not know; the other members are expanded.'],
        ['the member runs past the end', 'The file is cut short: this member ends beyond it. ' +
         'Try another copy of it.'],
        ['the library is cut short', 'Some members end beyond the end of the file: try ' +
         'another copy of it.'],
        ['the directory runs past the end', 'The library is cut short inside its list of ' +
         'members: try another copy of it.'],
        ['not enough memory', 'The browser gave no more memory: expand this file on its own, ' +
         'or use the cpmx command.'],
        ['the browser ran out of memory', 'Expand this file on its own, or use the cpmx ' +
         'command.'],
        ['the browser could not read', 'The file may have been moved or its permissions ' +
         'changed: choose it again.'],
    ];
    // An LZH file is written in whole records of 128 bytes, as CP/M keeps files: the output
    // is longer than what was expanded, by the end-of-text fill.
    const RecordFill = 'filled with end-of-text bytes to whole 128-byte records, as CP/M ' +
        'keeps files';
    const LibraryWhole = 'its list of members is whole: the checksum it records holds; each ' +
        'member has its row below';
    const ArchiveChecksums = 'an archive records a checksum for each member, shown on the ' +
        'member\'s row, and none for itself';
    // A file on a disk image with sectors the controller found marked as deleted data: they
    // are data as any other, and read as such.
    function deletedDataNote(row) {
        const count = row.deleted_sectors;
        return (count === 1 ? 'a sector of it is' : count + ' sectors of it are') +
            ' marked as deleted data, and read as data (' +
            (count === 1 ? '' : 'the first: ') + row.deleted_sector + ')';
    }

    const CpmxText = typeof module === 'object' && module.exports ? require('./text.js') :
        root.CpmxText;

    function shown(text) {
        return CpmxText.displayName(text);
    }

    // Why an output name is refused, in words, for the name between the quotes.
    function refusalReason(name) {
        if (name === '') {
            return 'the recorded name is empty';
        }
        if (name === '.' || name === '..') {
            return 'the name "' + name + '" stands for a folder, not a file';
        }
        for (const designator of ['/', '\\']) {
            if (name.includes(designator)) {
                return 'it holds "' + designator + '", which would put the file in another ' +
                    'folder';
            }
        }
        if (name.includes(':')) {
            return 'it holds ":", which names a drive or a device';
        }
        return 'it names a device';
    }

    // The decoders' message, with the reason of a refused name added in words.
    function explained(error) {
        if (error.startsWith(RefusedName) && error.endsWith('"')) {
            const name = error.slice(RefusedName.length, -1);
            return error + ' (' + refusalReason(name) + ')';
        }
        const refused = error.indexOf('"; ');
        if (error.startsWith(RefusedName) && refused > 0) {
            // A renamed output whose expansion failed too: the refusal, then the failure.
            const name = error.slice(RefusedName.length, refused);
            return error.slice(0, refused + 1) + ' (' + refusalReason(name) + ')' +
                error.slice(refused + 1);
        }
        return error;
    }

    // The hint for a failure's words, or ''.
    function hintFor(reason) {
        for (const [start, hint] of Hints) {
            if (reason.includes(start)) {
                return hint;
            }
        }
        return '';
    }

    function describeRow(row) {
        const isMember = row.member !== null && row.member !== undefined;
        const format = row.format || 'none';
        let formatText = FormatLabels[format] || format;
        let reason = row.error ? explained(row.error) : '';
        if (row.renamed) {
            // The expansion's own failure, if any, then the name it is offered under and why.
            const refused = explained(row.refused).slice(RefusedName.length - 1);
            const saved = 'renamed to "' + lastPart(row.output) + '": the recorded name ' +
                refused.replace(/^(".*?") \(/, '$1 is refused (');
            reason = reason ? reason + '; ' + saved : saved;
        }
        if (format === 'none') {
            // No format: a deleted member, a file of no known kind or an empty one, or one
            // never decoded.
            if (isMember) {
                formatText = '—';
                reason = reason || DeletedMember;
            } else if (row.status === 'failed') {
                formatText = 'not read';
            } else if (row.compressed === 0) {
                formatText = 'empty';
                reason = reason || EmptyFile;
            } else {
                formatText = 'unknown';
                reason = reason || NotCompressed;
            }
        }
        const marks = [];
        if (row.renamed) {
            marks.push({
                kind: 'renamed',
                text: 'renamed',
                title: 'The recorded name was refused: the file is offered under a safe name',
            });
        }
        if (row.status === 'failed' && row.blob) {
            marks.push({
                kind: 'damaged',
                text: 'damaged',
                title: 'The file is damaged: this is what could be expanded of it',
            });
        }
        return {
            status: row.status,
            note: row.deleted_sectors > 0 ? deletedDataNote(row) :
                format === 'lzh' && row.status === 'ok' && row.blob ? RecordFill :
                format === 'lbr' && row.checksum === 'ok' ? LibraryWhole :
                format === 'arc' && !isMember ? ArchiveChecksums : '',
            date: isMember && typeof row.time === 'number' ? shownDate(row.time) : '',
            input: isMember ? '↳ ' + shown(row.member) : shown(row.path),
            format: formatText,
            checksum: row.checksum === null ? '' : ChecksumLabels[row.checksum] || row.checksum,
            reason: reason,
            marks: marks,
        };
    }

    // The words of every row of one file, and the file's own status: failed when any row
    // failed, skipped when it was, else ok.
    function describe(rows) {
        const words = rows.map(describeRow);
        const first = rows.length > 0 ? rows[0] : null;
        if (first && first.format === 'lbr' && words[0].status !== 'failed') {
            const members = rows.slice(1);
            const active = members.filter((row) => row.status !== 'skipped').length;
            const cut = members.filter((row) => row.error && row.error.includes(MemberOutside));
            if (cut.length > 0) {
                words[0].status = 'failed';
                const what = cut.length === 1 ? 'a member runs' : cut.length + ' members run';
                const cutReason = LibraryCut + ': ' + what + ' past its end';
                words[0].reason = words[0].reason ? cutReason + '; ' + words[0].reason : cutReason;
            } else if (active === 0) {
                const deleted = members.length;
                const note = deleted === 0 ? NoMembers :
                    NoMembers + ' (' + deleted + ' deleted)';
                words[0].reason = words[0].reason ? note + '; ' + words[0].reason : note;
            }
        }
        if (first && first.format === 'arc' && rows.length === 1 &&
            words[0].status !== 'failed') {
            words[0].reason = words[0].reason ? NoArchiveMembers + '; ' + words[0].reason :
                NoArchiveMembers;
        }
        if (words.length > 1) {
            words[0].container = true;
        }
        for (const word of words) {
            word.result = word.status === 'ok' && !word.reason ? 'ok' :
                word.status + (word.reason ? ': ' + word.reason : '');
            word.hint = word.status === 'failed' ? hintFor(word.reason) : '';
        }
        let status = 'ok';
        if (words.some((word) => word.status === 'failed')) {
            status = 'failed';
        } else if (words.length > 0 && words[0].status === 'skipped') {
            status = 'skipped';
        }
        return {status: status, rows: words};
    }

    // A date a library or an archive records for a member, as cpmx lists it. The decoders
    // give it as the moment that calendar time is here (the time the saved file gets), so it
    // is shown in local time, which gives the calendar time recorded back.
    function shownDate(seconds) {
        const date = new Date(seconds * 1000);
        const two = (n) => String(n).padStart(2, '0');
        return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) +
            ' ' + two(date.getHours()) + ':' + two(date.getMinutes()) + ':' +
            two(date.getSeconds());
    }

    function lastPart(path) {
        return path.slice(path.lastIndexOf('/') + 1);
    }

    // The name of an output in the ZIP: its path, a damaged one's last part marked.
    function zipName(path, damaged) {
        if (!damaged) {
            return path;
        }
        const slash = path.lastIndexOf('/');
        return path.slice(0, slash + 1) + DamagedPrefix + path.slice(slash + 1);
    }

    const api = {describe, zipName, refusalReason};
    if (typeof module === 'object' && module.exports) {
        module.exports = api;
    } else {
        root.CpmxRows = api;
    }
})(typeof self !== 'undefined' ? self : this);
