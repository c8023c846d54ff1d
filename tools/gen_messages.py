#!/usr/bin/env python3
"""Generates the compressed message table.

Gathers every NB_ERROR_TEXT("...") text from the given sources, then:
  1. replaces words that are interned names (ids below 2048) by the name escape;
  2. picks up to 82 dictionary words greedily by estimated saving (a word may contain shorter
     words, so the dictionary nests);
  3. builds a length-limited canonical Huffman code over the remaining symbols;
  4. writes messages_generated.h (the consteval text -> record offset lookup used by the
     NB_ERROR_TEXT macro) and messages_generated.cpp (tables and records).
Output is deterministic and rewritten only when it changes.
"""

import argparse
import heapq
import json
import re
import sys

MSG_RE = re.compile(rb'\bNB_ERROR_TEXT\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')
LIT_RE = re.compile(rb'"((?:[^"\\\n]|\\.)*)"')
ESCAPE = 1
WORD_BASE = 128
MAX_WORDS = 82
MAX_WORD_LEN = 11
MAX_CODE_BITS = 12
QSTR_ID_BITS = 11
MIN_ESCAPED_NAME = 5


def decode_c_literal(raw):
    out = bytearray()
    i = 0
    simple = {b"n": 10, b"r": 13, b"t": 9, b"\\": 92, b'"': 34, b"'": 39, b"?": 63, b"a": 7,
              b"b": 8, b"f": 12, b"v": 11}
    while i < len(raw):
        c = raw[i:i + 1]
        if c != b"\\":
            out += c
            i += 1
            continue
        n = raw[i + 1:i + 2]
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == b"x":
            m = re.match(rb"[0-9a-fA-F]+", raw[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n.isdigit():
            m = re.match(rb"[0-7]{1,3}", raw[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            sys.exit("unsupported escape \\%s in message" % n.decode())
    return bytes(out)


def gather(sources):
    texts = set()
    for src in sources:
        with open(src, "rb") as f:
            data = f.read()
        for m in MSG_RE.finditer(data):
            raw = b"".join(LIT_RE.findall(m.group(1)))
            texts.add(decode_c_literal(raw))
    return sorted(texts)


def to_symbols(text, qstrs):
    """The message as a list of symbols: code points, or ('q', id) for escaped names."""
    s = text.decode("utf-8")
    syms = []
    for part in re.split(r"([A-Za-z_][A-Za-z0-9_]*)", s):
        if not part:
            continue
        qid = qstrs.get(part)
        if qid is not None and qid < (1 << QSTR_ID_BITS) and len(part) >= MIN_ESCAPED_NAME:
            syms.append(("q", qid))
            continue
        for ch in part:
            cp = ord(ch)
            if cp in (0, ESCAPE) or (WORD_BASE <= cp < WORD_BASE + MAX_WORDS) or cp > 255:
                sys.exit("message %r: character U+%04X cannot be stored" % (s, cp))
            syms.append(cp)
    return syms


WORDCHAR = set(range(ord("a"), ord("z") + 1)) | set(range(ord("A"), ord("Z") + 1)) | \
    set(range(ord("0"), ord("9") + 1)) | {ord("_"), ord("'"), ord("%")}


def candidates(syms):
    """Word-shaped runs of plain characters, alone and with a neighbouring space."""
    n = len(syms)
    i = 0
    while i < n:
        if isinstance(syms[i], int) and syms[i] in WORDCHAR:
            j = i
            while j < n and isinstance(syms[j], int) and syms[j] in WORDCHAR:
                j += 1
            yield tuple(syms[i:j])
            if j < n and syms[j] == 32:
                yield tuple(syms[i:j + 1])
            if i > 0 and syms[i - 1] == 32:
                yield tuple(syms[i - 1:j])
            i = j
        else:
            i += 1


def replace_all(syms, pat, token):
    out = []
    i = 0
    n = len(pat)
    while i < len(syms):
        if tuple(syms[i:i + n]) == pat:
            out.append(token)
            i += n
        else:
            out.append(syms[i])
            i += 1
    return out


def choose_words(messages):
    words = []
    for _ in range(MAX_WORDS):
        counts = {}
        for syms in messages:
            for c in candidates(syms):
                if 2 <= len(c) <= MAX_WORD_LEN:
                    counts[c] = counts.get(c, 0) + 1
        best, best_score = None, 0
        for c, occ in counts.items():
            # a symbol costs about 5 bits in the stream; a stored word byte 8 bits
            score = occ * (len(c) - 1) * 5 - len(c) * 8 - 6
            if score > best_score or (score == best_score and best is not None and c < best):
                best, best_score = c, score
        if best is None:
            break
        token = ("w", len(words))
        words.append(best)
        messages = [replace_all(m, best, token) for m in messages]
    return words, messages


def huffman_lengths(freqs):
    """Code lengths (2..MAX_CODE_BITS) for the symbols of freqs."""
    syms = sorted(freqs)
    if len(syms) == 1:
        return {syms[0]: 2}
    f = {s: freqs[s] for s in syms}
    while True:
        heap = [(f[s], i, [s]) for i, s in enumerate(syms)]
        heapq.heapify(heap)
        depth = {s: 0 for s in syms}
        tie = len(syms)
        while len(heap) > 1:
            a = heapq.heappop(heap)
            b = heapq.heappop(heap)
            for s in a[2] + b[2]:
                depth[s] += 1
            heapq.heappush(heap, (a[0] + b[0], tie, a[2] + b[2]))
            tie += 1
        if max(depth.values()) <= MAX_CODE_BITS:
            return {s: max(2, d) for s, d in depth.items()}
        f = {s: v // 2 + 1 for s, v in f.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sources", required=True, help="file listing the sources, one a line")
    ap.add_argument("--qstrs", required=True, help="qstr_list.txt of tools/gen_qstr.py")
    ap.add_argument("--outdir", required=True)
    args = ap.parse_args()

    with open(args.sources, encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip()]
    qstrs = {}
    with open(args.qstrs, encoding="utf-8") as f:
        for line in f:
            qid, text = line.rstrip("\n").split("\t")
            qstrs.setdefault(json.loads(text), int(qid))

    texts = gather(sources)
    if not texts:
        texts = [b"?"]
    for t in texts:
        if len(t) > 255:
            sys.exit("message longer than 255 bytes: %r" % t)
    messages = [to_symbols(t, qstrs) for t in texts]
    raw_words, messages = choose_words(messages)

    # Words are numbered by stored length; each word's characters are stored with shorter words
    # substituted (longest first), which nests the dictionary.
    def encode_word(chars, shorter):
        out = list(chars)
        for k in sorted(shorter, key=lambda k: (-len(raw_words[k]), k)):
            out = replace_all(out, raw_words[k], ("w", k))
        return out

    enc_words = {}
    for k, w in enumerate(raw_words):
        shorter = [j for j, v in enumerate(raw_words) if len(v) < len(w)]
        enc = encode_word(w, shorter)
        if len(enc) < 2:
            enc = list(w)
        enc_words[k] = enc
    order = sorted(range(len(raw_words)), key=lambda k: (len(enc_words[k]), raw_words[k]))
    number = {k: i for i, k in enumerate(order)}

    def sym_value(s):
        if isinstance(s, int):
            return s
        if s[0] == "w":
            return WORD_BASE + number[s[1]]
        return ESCAPE

    words_bytes = bytearray()
    wlencount = [0] * 10
    for k in order:
        enc = enc_words[k]
        wlencount[len(enc) - 2] += 1
        words_bytes += bytes(sym_value(s) for s in enc)

    freqs = {}
    for m in messages:
        for s in m:
            v = sym_value(s)
            freqs[v] = freqs.get(v, 0) + 1
    lengths = huffman_lengths(freqs)
    by_len = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = {}
    code = 0
    prev_len = by_len and lengths[by_len[0]]
    for s in by_len:
        code <<= lengths[s] - prev_len
        prev_len = lengths[s]
        codes[s] = (code, lengths[s])
        code += 1
    len_table = [0] * 13
    for s in by_len:
        len_table[lengths[s] - 1] += 1

    blob = bytearray()
    offsets = {}
    for text, m in zip(texts, messages):
        offsets[text] = len(blob)
        bits = []
        for s in m:
            c, n = codes[sym_value(s)]
            bits += [(c >> (n - 1 - i)) & 1 for i in range(n)]
            if not isinstance(s, int) and s[0] == "q":
                bits += [(s[1] >> (QSTR_ID_BITS - 1 - i)) & 1 for i in range(QSTR_ID_BITS)]
        while len(bits) % 8:
            bits.append(0)
        rec = bytearray([len(text)])
        for i in range(0, len(bits), 8):
            rec.append(int("".join(map(str, bits[i:i + 8])), 2))
        blob += rec
    if len(blob) >= 65536:
        sys.exit("message records exceed 64 KiB")

    def c_bytes(data):
        items = [str(b) for b in data] or ["0"]
        lines = []
        for i in range(0, len(items), 20):
            lines.append("    " + ", ".join(items[i:i + 20]) + ",")
        return "\n".join(lines)

    def c_string(data):
        out = []
        for b in data:
            c = chr(b)
            if c in '"\\':
                out.append("\\" + c)
            elif 0x20 <= b < 0x7F and c != "?":
                out.append(c)
            else:
                out.append("\\%03o" % b)
        return '"' + "".join(out) + '"'

    hdr = ["// Generated by tools/gen_messages.py. Do not edit.", "#pragma once",
           "#include <cstddef>", "#include <cstdint>", "",
           "struct nb_msg_entry_t {", "    const char *text;", "    uint16_t offset;", "};",
           "// Every message of the build, sorted bytewise (used at compile time, and by tests).",
           "inline constexpr nb_msg_entry_t nb_msg_table[] = {"]
    for t in texts:
        hdr.append("    {%s, %d}," % (c_string(t), offsets[t]))
    hdr += ["};",
            "constexpr size_t NB_MSG_COUNT = %d;" % len(texts),
            "constexpr size_t NB_MSG_WORD_COUNT = %d;" % len(raw_words),
            "// Not constexpr: reaching it means the text is not in the table (rebuild).",
            "void nb_msg_text_not_in_generated_table();",
            "consteval int nb_msg_compare(const char *a, const char *b) {",
            "    for (;; ++a, ++b) {",
            "        unsigned char x = static_cast<unsigned char>(*a);",
            "        unsigned char y = static_cast<unsigned char>(*b);",
            "        if (x != y) {",
            "            return x < y ? -1 : 1;",
            "        }",
            "        if (x == 0) {",
            "            return 0;",
            "        }",
            "    }",
            "}",
            "consteval uint16_t nb_msg_offset(const char *text) {",
            "    size_t lo = 0;",
            "    size_t hi = NB_MSG_COUNT;",
            "    while (lo < hi) {",
            "        size_t mid = (lo + hi) / 2;",
            "        int c = nb_msg_compare(text, nb_msg_table[mid].text);",
            "        if (c == 0) {",
            "            return nb_msg_table[mid].offset;",
            "        }",
            "        if (c < 0) {",
            "            hi = mid;",
            "        } else {",
            "            lo = mid + 1;",
            "        }",
            "    }",
            "    nb_msg_text_not_in_generated_table();",
            "    return 0;",
            "}"]
    cpp = ["// Generated by tools/gen_messages.py. Do not edit.", '#include "py/message.h"', "",
           "constinit const uint8_t nb_msg_huff_lengths[13] = {%s};" % ", ".join(
               map(str, len_table)),
           "constinit const uint8_t nb_msg_huff_values[] = {", c_bytes(by_len), "};",
           "constinit const uint8_t nb_msg_words[] = {", c_bytes(words_bytes), "};",
           "constinit const uint8_t nb_msg_wlencount[10] = {%s};" % ", ".join(
               map(str, wlencount)),
           "constinit const uint8_t nb_msg_blob[] = {", c_bytes(blob), "};"]

    def write_if_changed(path, text):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    return
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    write_if_changed(args.outdir + "/messages_generated.h", "\n".join(hdr) + "\n")
    write_if_changed(args.outdir + "/messages_generated.cpp", "\n".join(cpp) + "\n")


if __name__ == "__main__":
    main()
