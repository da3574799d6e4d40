// A ZIP archive of stored entries, for "Save all": the expanded files are already what the
// user wants, so nothing is compressed again. Each entry is a local header, the bytes as they
// are, and later a central directory record; the end record points at the directory.
// Every number is little-endian. Entry names are UTF-8, which general-purpose bit 11 says.
// Without the ZIP64 extension an archive holds at most 65535 entries and 4 GiB - 1 bytes;
// a larger one is refused rather than written wrong.
//
// The bytes are never copied: zipParts gives the headers and the data in archive order, to
// be handed to a Blob as they are, and an entry's data may itself be a Blob when its CRC is
// known. The page, its worker and the tests under Node load this same file.
(function (root) {
    'use strict';

    const LocalHeaderSignature = 0x04034b50;
    const CentralHeaderSignature = 0x02014b50;
    const EndRecordSignature = 0x06054b50;
    const LocalHeaderSize = 30;
    const CentralHeaderSize = 46;
    const EndRecordSize = 22;
    // Version 1.0 is enough to extract stored entries; the records say they come from 2.0.
    const VersionNeeded = 10;
    const VersionMadeBy = 20;
    const Utf8NamesFlag = 0x0800;
    const StoredMethod = 0;
    const MaximumEntries = 0xffff;
    const MaximumOffset = 0xffffffff;
    // DOS dates count years from 1980; an earlier time is recorded as its first day.
    const FirstDosYear = 1980;
    const LastDosYear = 2107;

    // The CRC-32 of ZIP (reflected polynomial 0xEDB88320, start and final value all ones),
    // one table lookup per byte. The worker computes it for each output as it comes.
    const crcTable = (() => {
        const table = new Uint32Array(256);
        for (let n = 0; n < 256; n++) {
            let c = n;
            for (let k = 0; k < 8; k++) {
                c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            }
            table[n] = c >>> 0;
        }
        return table;
    })();

    function crc32(bytes) {
        let c = 0xffffffff;
        for (let i = 0; i < bytes.length; i++) {
            c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
        }
        return (c ^ 0xffffffff) >>> 0;
    }

    // Time and date in the two 16-bit DOS fields: hours, minutes, seconds / 2; and years
    // since 1980, month, day. Local time, as archivers read it.
    function dosDateTime(date) {
        const year = date.getFullYear();
        if (year < FirstDosYear) {
            return {time: 0, date: (1 << 5) | 1};
        }
        const clampedYear = Math.min(year, LastDosYear);
        return {
            time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
            date: ((clampedYear - FirstDosYear) << 9) | ((date.getMonth() + 1) << 5) |
                date.getDate(),
        };
    }

    // The fields that the local header and the central record share, from "version
    // needed" to the extra field's length, written at `at`.
    function putCommonFields(view, at, entry) {
        view.setUint16(at, VersionNeeded, true);
        view.setUint16(at + 2, Utf8NamesFlag, true);
        view.setUint16(at + 4, StoredMethod, true);
        view.setUint16(at + 6, entry.dos.time, true);
        view.setUint16(at + 8, entry.dos.date, true);
        view.setUint32(at + 10, entry.crc, true);
        view.setUint32(at + 14, entry.size, true);  // compressed size
        view.setUint32(at + 18, entry.size, true);  // uncompressed size
        view.setUint16(at + 22, entry.nameBytes.length, true);
        view.setUint16(at + 24, 0, true);  // no extra field
    }

    // entries: [{name: string, data: Uint8Array or Blob, time: Date, crc?: number}], in
    // archive order; `crc` may be left out for a Uint8Array. Gives the archive as a list of
    // parts for a Blob.
    function zipParts(entries) {
        if (entries.length > MaximumEntries) {
            throw new RangeError('too many files for one ZIP archive');
        }
        const encoder = new TextEncoder();
        const parts = [];
        const records = [];
        let offset = 0;
        for (const given of entries) {
            const entry = {
                nameBytes: encoder.encode(given.name),
                data: given.data,
                size: typeof given.data.size === 'number' ? given.data.size : given.data.length,
                crc: given.crc === undefined ? crc32(given.data) : given.crc,
                dos: dosDateTime(given.time),
                offset: offset,
            };
            if (entry.nameBytes.length > 0xffff) {
                throw new RangeError('a file name too long for a ZIP archive');
            }
            const header = new Uint8Array(LocalHeaderSize + entry.nameBytes.length);
            const view = new DataView(header.buffer);
            view.setUint32(0, LocalHeaderSignature, true);
            putCommonFields(view, 4, entry);
            header.set(entry.nameBytes, LocalHeaderSize);
            parts.push(header, entry.data);
            offset += header.length + entry.size;
            if (offset > MaximumOffset) {
                throw new RangeError('too much data for one ZIP archive');
            }
            records.push(entry);
        }

        const directoryOffset = offset;
        for (const entry of records) {
            const record = new Uint8Array(CentralHeaderSize + entry.nameBytes.length);
            const view = new DataView(record.buffer);
            view.setUint32(0, CentralHeaderSignature, true);
            view.setUint16(4, VersionMadeBy, true);
            putCommonFields(view, 6, entry);
            view.setUint16(32, 0, true);  // no comment
            view.setUint16(34, 0, true);  // disk number
            view.setUint16(36, 0, true);  // internal attributes
            view.setUint32(38, 0, true);  // external attributes
            view.setUint32(42, entry.offset, true);
            record.set(entry.nameBytes, CentralHeaderSize);
            parts.push(record);
            offset += record.length;
        }
        if (offset > MaximumOffset) {
            throw new RangeError('too much data for one ZIP archive');
        }

        const end = new Uint8Array(EndRecordSize);
        const view = new DataView(end.buffer);
        view.setUint32(0, EndRecordSignature, true);
        view.setUint16(4, 0, true);  // this disk
        view.setUint16(6, 0, true);  // the disk holding the directory
        view.setUint16(8, records.length, true);
        view.setUint16(10, records.length, true);
        view.setUint32(12, offset - directoryOffset, true);
        view.setUint32(16, directoryOffset, true);
        view.setUint16(20, 0, true);  // no comment
        parts.push(end);
        return parts;
    }

    const api = {crc32, dosDateTime, zipParts};
    if (typeof module === 'object' && module.exports) {
        module.exports = api;
    } else {
        root.CpmxZip = api;
    }
})(typeof self !== 'undefined' ? self : this);
