// What the page shows of text and names: CP/M line ends and the end-of-text fill in the text
// view, the guess of what is text, hostile bytes of recorded names, safe download names and
// names made unique in the ZIP.
'use strict';

const assert = require('node:assert');
const test = require('node:test');

const {looksLikeText, textPreview, displayName, downloadName, uniqueName} =
    require('../../web/text.js');

const bytes = (text) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));

test('textPreview shows CP/M text as lines, for display only', () => {
    const cases = [
        // in: the file's bytes; limit; text shown; truncated: more text past the limit
        {name: 'CrLfIsOneLineEnd', in: 'ab\r\ncd\r\n', limit: 100, text: 'ab\ncd\n',
         truncated: false},
        {name: 'LoneCrAndLfEndLines', in: 'a\rb\nc', limit: 100, text: 'a\nb\nc', truncated: false},
        {name: 'EndOfTextEndsTheText', in: 'end\r\n\x1a\x1a\x1aXYZ', limit: 100, text: 'end\n',
         truncated: false},
        {name: 'BitSevenCleared', in: 'W\xefrd\xa0s', limit: 100, text: 'Word s', truncated: false},
        {name: 'ControlBytesPictured', in: 'a\x07\x00\tb\x7f', limit: 100,
         text: 'a\u2407\u2400\tb\u2421', truncated: false},
        {name: 'LimitCutsTheText', in: 'abcdef', limit: 4, text: 'abcd', truncated: true},
        {name: 'LimitAtTheEndOfText', in: 'abcd\x1a', limit: 4, text: 'abcd', truncated: false},
        {name: 'CrLfAcrossTheLimit', in: 'ab\r\ncd', limit: 3, text: 'ab\n', truncated: true},
    ];
    for (const c of cases) {
        assert.deepStrictEqual(textPreview(bytes(c.in), c.limit),
                               {text: c.text, truncated: c.truncated}, c.name);
    }
});

test('looksLikeText tells text from binary', () => {
    const cases = [
        {name: 'CpmText', in: 'Dear Margaret,\r\n\r\nThank you.\r\n\x1a\x1a\x1a', text: true},
        {name: 'WordStarHighBits', in: 'Soft\xa0hyphen\x8d\nand  more\xa0text\r\n', text: true},
        {name: 'Empty', in: '', text: false},
        {name: 'OnlyFill', in: '\x1a\x1a\x1a', text: false},
        {name: 'NulByte', in: 'text\x00text', text: false},
        {name: 'MachineCode', in: '\xc3\x00\x01\x31\xff\x05\xcd\x05\x00\xc9', text: false},
        {name: 'FewControls', in: 'x'.repeat(99) + '\x01', text: true},
    ];
    for (const c of cases) {
        assert.strictEqual(looksLikeText(bytes(c.in)), c.text, c.name);
    }
});

test('displayName shows control bytes as \\xNN and the rest as it is', () => {
    const cases = [
        {in: 'NOTES.TXT[v1]', shown: 'NOTES.TXT[v1]'},
        {in: 'L\x1b]0;pwned\x07.TXT', shown: 'L\\x1B]0;pwned\\x07.TXT'},
        {in: 'A\x7fB\x85C', shown: 'A\\x7FB\\x85C'},
        {in: '\u00c9T\u00c9.TXT', shown: '\u00c9T\u00c9.TXT'},
        {in: '<img src=x onerror=alert(1)>', shown: '<img src=x onerror=alert(1)>'},
    ];
    for (const c of cases) {
        assert.strictEqual(displayName(c.in), c.shown, JSON.stringify(c.in));
    }
});

test('downloadName gives a name every system can save', () => {
    const cases = [
        {in: 'letter.txt', safe: 'letter.txt'},
        {in: '<b>ter.txt', safe: '_b_ter.txt'},
        {in: 'a:b\\c/d|e?f*g"h', safe: 'a_b_c_d_e_f_g_h'},
        {in: '.profile', safe: '_profile'},
        {in: 'NAME.', safe: 'NAME_'},
        {in: ' x ', safe: '_x_'},
        {in: '\u00c9T\u00c9\x01', safe: '_T__'},
        {in: '', safe: 'unnamed'},
        // Dots and blanks alone name no file a browser keeps.
        {in: '..', safe: 'unnamed'},
        {in: '. .', safe: 'unnamed'},
    ];
    for (const c of cases) {
        assert.strictEqual(downloadName(c.in), c.safe, JSON.stringify(c.in));
    }
});

test('uniqueName numbers a name already taken, ignoring case', () => {
    const taken = new Map();
    const given = ['FOO.TXT', 'foo.txt', 'Foo.Txt', 'README', 'readme', 'LIB/A.B', 'LIB/a.b'];
    assert.deepStrictEqual(given.map((name) => uniqueName(name, taken)),
                           ['FOO.TXT', 'foo~2.txt', 'Foo~3.Txt', 'README', 'readme~2', 'LIB/A.B',
                            'LIB/a~2.b']);
});

test('uniqueName never gives a name twice, whatever names come before', () => {
    const cases = [
        // given: the names in order; unique: the names given back
        {name: 'NumberedNameGivenFirst', given: ['A~2.TXT', 'A.TXT', 'a.txt', 'A.TXT'],
         unique: ['A~2.TXT', 'A.TXT', 'a~3.txt', 'A~4.TXT']},
        {name: 'NumberedNameGivenLater', given: ['A.TXT', 'A.TXT', 'A~2.TXT'],
         unique: ['A.TXT', 'A~2.TXT', 'A~2~2.TXT']},
        {name: 'DotInTheFolderOnly', given: ['GAMES.V2/README', 'GAMES.V2/README'],
         unique: ['GAMES.V2/README', 'GAMES.V2/README~2']},
        {name: 'NoExtension', given: ['X', 'x', 'X~2'], unique: ['X', 'x~2', 'X~2~2']},
    ];
    for (const c of cases) {
        const taken = new Map();
        assert.deepStrictEqual(c.given.map((name) => uniqueName(name, taken)), c.unique, c.name);
    }
    // Many outputs of one name: every name given back differs from every other.
    const taken = new Map();
    const names = Array.from({length: 5000}, (_, i) => uniqueName(i % 2 ? 'readme' : 'README',
                                                                  taken));
    assert.strictEqual(new Set(names.map((name) => name.toUpperCase())).size, names.length);
    assert.strictEqual(names[4999], 'readme~5000');
});
