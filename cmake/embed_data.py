#!/usr/bin/env python3
"""Packs build-time data files into one blob that the core embeds with .incbin.

Usage: embed_data.py FORMAT OUT_BLOB OUT_SOURCE NAME FUNCTION HEADER KEY=PATH=SHA256 ...

Every input file is checked against its expected SHA-256 (the build checked it
once at configure time; this catches a file changed since). The blob is a table
of named sections, one per input, in argument order:

  magic (8 bytes)  section_count
  per section: key (16 bytes, zero padded)  offset  size
  section bytes back to back
(integers little-endian u32). FORMAT says what a section holds:

  raw  the file's bytes as they are (magic "PDDATA01");
  bpe  a byte-pair-encoding rank file in compact form (magic "PDBPE001"): the
       ranks as runs of consecutive values, one length byte per token and the
       token bytes back to back in file order, so the core can build its lookup
       table straight from read-only memory:
         token_count  run_count  (first_rank  length) * run_count
         token_length (u8) * token_count  token bytes

OUT_SOURCE is a C++ file that pulls the blob into the object code with .incbin
and defines FUNCTION (a qualified name, returning the blob as a
std::string_view) declared in HEADER; it names the blob's SHA-256 so that a
compiler cache never serves an object built from older data.
"""
import base64
import hashlib
import struct
import sys

KEY_FIELD = 16
MAGIC = {"raw": b"PDDATA01", "bpe": b"PDBPE001"}


def fail(message):
    sys.stderr.write("embed_data: %s\n" % message)
    sys.exit(1)


def encode_bpe(path, data):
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


ENCODERS = {"raw": lambda path, data: data, "bpe": encode_bpe}


def read_checked(path, expected_sha256):
    with open(path, "rb") as f:
        data = f.read()
    actual = hashlib.sha256(data).hexdigest()
    if actual != expected_sha256:
        fail("%s: SHA-256 %s, expected %s" % (path, actual, expected_sha256))
    return data


def asm_string(text):
    """`text` as the inside of a double-quoted assembler string inside a C++ string literal."""
    return text.replace("\\", "\\\\\\\\").replace('"', '\\\\\\"')


def generated_source(name, function, header, blob_path, digest):
    namespace, _, unqualified = function.rpartition("::")
    begin, end = "pendrel_%s_begin" % name, "pendrel_%s_end" % name
    return f"""// Generated at build time by cmake/embed_data.py; do not edit.
// Blob SHA-256: {digest}
#include <string_view>

#include "{header}"

__asm__(
    ".section .rodata.pendrel_{name},\\"a\\",@progbits\\n"
    ".balign 16\\n"
    ".globl {begin}\\n"
    ".hidden {begin}\\n"
    "{begin}:\\n"
    ".incbin \\"{asm_string(blob_path)}\\"\\n"
    ".globl {end}\\n"
    ".hidden {end}\\n"
    "{end}:\\n"
    ".previous\\n");

extern "C" {{
__attribute__((visibility("hidden"))) extern const char {begin}[];
__attribute__((visibility("hidden"))) extern const char {end}[];
}}

namespace {namespace} {{

std::string_view {unqualified}() {{
  return std::string_view({begin}, static_cast<std::size_t>({end} - {begin}));
}}

}}  // namespace {namespace}
"""


def main(argv):
    if len(argv) < 8:
        fail("usage: embed_data.py FORMAT OUT_BLOB OUT_SOURCE NAME FUNCTION HEADER KEY=PATH=SHA256 ...")
    fmt, out_blob, out_source, name, function, header = argv[1:7]
    if fmt not in ENCODERS:
        fail("unknown format " + fmt)
    sections = []
    for argument in argv[7:]:
        key, rest = argument.split("=", 1)
        path, sha = rest.rsplit("=", 1)
        if len(key.encode()) >= KEY_FIELD:
            fail("section key too long: " + key)
        sections.append((key, ENCODERS[fmt](path, read_checked(path, sha.lower()))))

    header_size = len(MAGIC[fmt]) + 4 + len(sections) * (KEY_FIELD + 8)
    blob = bytearray(MAGIC[fmt] + struct.pack("<I", len(sections)))
    offset = header_size
    for key, body in sections:
        blob += key.encode().ljust(KEY_FIELD, b"\0") + struct.pack("<II", offset, len(body))
        offset += len(body)
    for _, body in sections:
        blob += body
    with open(out_blob, "wb") as f:
        f.write(blob)
    digest = hashlib.sha256(blob).hexdigest()
    with open(out_source, "w", encoding="utf-8") as f:
        f.write(generated_source(name, function, header, out_blob, digest))


if __name__ == "__main__":
    main(sys.argv)
