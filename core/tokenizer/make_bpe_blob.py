#!/usr/bin/env python3
"""Turns the four byte-pair-encoding rank files into the compact blob the core embeds.

Usage: make_bpe_blob.py OUT_BLOB OUT_SOURCE NAME=PATH=SHA256 ...

Each rank file holds one line per token: the token's bytes in base64, a space, its
rank. The blob keeps, per encoding, the ranks as runs of consecutive values, one
length byte per token and the token bytes back to back in file order, so the core
can build its lookup table straight from read-only memory. OUT_SOURCE is a C++
file that pulls the blob into the object code with .incbin; it names the blob's
SHA-256 so that a compiler cache never serves an object built from older data.

Layout (all integers little-endian u32):
  "PDBPE001"  encoding_count
  per encoding: name (16 bytes, zero padded)  offset  size
  per encoding section: token_count  run_count  (first_rank  length) * run_count
                        token_length (u8) * token_count  token bytes
"""
import base64
import hashlib
import struct
import sys

MAGIC = b"PDBPE001"
NAME_FIELD = 16


def fail(message):
    sys.stderr.write("make_bpe_blob: %s\n" % message)
    sys.exit(1)


def encode_section(name, path, expected_sha256):
    with open(path, "rb") as f:
        data = f.read()
    actual = hashlib.sha256(data).hexdigest()
    if actual != expected_sha256:
        fail("%s: SHA-256 %s, expected %s" % (path, actual, expected_sha256))
    lengths = bytearray()
    tokens = bytearray()
    runs = []
    seen = set()
    for number, line in enumerate(data.splitlines(), 1):
        if not line.strip():
            continue
        fields = line.split()
        if len(fields) != 2:
            fail("%s:%d: expected '<base64> <rank>'" % (path, number))
        token = base64.b64decode(fields[0], validate=True)
        rank = int(fields[1])
        if not 1 <= len(token) <= 255:
            fail("%s:%d: token of %d bytes" % (path, number, len(token)))
        if token in seen:
            fail("%s:%d: duplicate token" % (path, number))
        seen.add(token)
        if runs and runs[-1][0] + runs[-1][1] == rank:
            runs[-1][1] += 1
        else:
            if runs and rank < runs[-1][0] + runs[-1][1]:
                fail("%s:%d: ranks must increase" % (path, number))
            runs.append([rank, 1])
        lengths.append(len(token))
        tokens += token
    out = bytearray(struct.pack("<II", len(lengths), len(runs)))
    for first, length in runs:
        out += struct.pack("<II", first, length)
    out += lengths
    out += tokens
    return bytes(out)


def main(argv):
    if len(argv) < 4:
        fail("usage: make_bpe_blob.py OUT_BLOB OUT_SOURCE NAME=PATH=SHA256 ...")
    out_blob, out_source = argv[1], argv[2]
    sections = []
    for argument in argv[3:]:
        name, rest = argument.split("=", 1)
        path, sha = rest.rsplit("=", 1)
        if len(name.encode()) >= NAME_FIELD:
            fail("encoding name too long: " + name)
        sections.append((name, encode_section(name, path, sha.lower())))

    header_size = len(MAGIC) + 4 + len(sections) * (NAME_FIELD + 8)
    blob = bytearray(MAGIC + struct.pack("<I", len(sections)))
    offset = header_size
    for name, body in sections:
        blob += name.encode().ljust(NAME_FIELD, b"\0") + struct.pack("<II", offset, len(body))
        offset += len(body)
    for _, body in sections:
        blob += body
    with open(out_blob, "wb") as f:
        f.write(blob)

    digest = hashlib.sha256(blob).hexdigest()
    quoted = out_blob.replace("\\", "\\\\").replace('"', '\\"')
    source = f"""// Generated at build time by core/tokenizer/make_bpe_blob.py; do not edit.
// Blob SHA-256: {digest}
#include <string_view>

#include "core/tokenizer/bpe_data.h"

__asm__(
    ".section .rodata.pendrel_bpe_ranks,\\"a\\",@progbits\\n"
    ".balign 16\\n"
    ".globl pendrel_bpe_ranks_begin\\n"
    ".hidden pendrel_bpe_ranks_begin\\n"
    "pendrel_bpe_ranks_begin:\\n"
    ".incbin \\"{quoted.replace(chr(92), chr(92) * 2).replace('"', chr(92) + '"')}\\"\\n"
    ".globl pendrel_bpe_ranks_end\\n"
    ".hidden pendrel_bpe_ranks_end\\n"
    "pendrel_bpe_ranks_end:\\n"
    ".previous\\n");

extern "C" {{
__attribute__((visibility("hidden"))) extern const char pendrel_bpe_ranks_begin[];
__attribute__((visibility("hidden"))) extern const char pendrel_bpe_ranks_end[];
}}

namespace pendrel::tokenizer {{

std::string_view embedded_bpe_ranks() {{
  return std::string_view(pendrel_bpe_ranks_begin,
                          static_cast<std::size_t>(pendrel_bpe_ranks_end - pendrel_bpe_ranks_begin));
}}

}}  // namespace pendrel::tokenizer
"""
    with open(out_source, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main(sys.argv)
