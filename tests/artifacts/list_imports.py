#!/usr/bin/env python3
"""Prints the functions a 32- or 64-bit PE file imports, one
"dll!function" a line (DLL in lower case), sorted: those of the import
table and those loaded on first call through delay-load descriptors, since
a function called either way must exist on every Windows version the
program supports. Imports by ordinal print as "dll!#ordinal".

MinGW's linker leaves the header's delay-load directory empty for the
descriptors dlltool makes, so when that directory is empty the sections
are searched for descriptors: a 32-byte record with the RVA flag set, the
three optional fields zero, a DLL name ending in ".dll" and a name table
whose entries all name functions.

With --import-table it prints instead the DLLs of the import table alone,
one a line, in lower case, sorted: those the loader maps before the
program's first instruction runs.

Usage: list_imports.py [--import-table] FILE
"""
import re
import struct
import sys

NAME = re.compile(rb"[A-Za-z_][A-Za-z0-9_@?$]*\0")
DLL_NAME = re.compile(rb"[A-Za-z0-9_.-]+\.dll\0", re.IGNORECASE)


class Image:
    def __init__(self, data):
        self.data = data
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit("not a PE file")
        count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        self.pe32plus = self.u16(optional) == 0x20B
        self.width = 8 if self.pe32plus else 4
        self.ordinal_bit = 1 << (self.width * 8 - 1)
        directories = optional + (112 if self.pe32plus else 96)
        self.directory = lambda index: self.u32(directories + 8 * index)
        self.sections = []
        for i in range(count):
            header = optional + optional_size + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, header + 8)
            self.sections.append((address, min(size or raw_size, raw_size), raw))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        """File offset of `rva`, or None when no section's data holds it."""
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        return None

    def text(self, rva, pattern=NAME):
        start = self.offset(rva)
        match = None if start is None else pattern.match(self.data, start)
        return None if match is None else match.group()[:-1].decode("ascii")

    def names(self, dll, table_rva):
        """The functions of one name table, or None when it is not one."""
        at = self.offset(table_rva)
        found = []
        while at is not None and at + self.width <= len(self.data):
            thunk = int.from_bytes(self.data[at:at + self.width], "little")
            if thunk == 0:
                return found
            if thunk & self.ordinal_bit:
                found.append(f"{dll}!#{thunk & 0xFFFF}")
            else:
                name = self.text(thunk + 2)
                if name is None:
                    return None
                found.append(f"{dll}!{name}")
            at += self.width
        return None

    def descriptor_at(self, at):
        """The functions of the delay-load descriptor at file offset `at`."""
        attributes, name, handle, _, table, bound, unload, stamp = \
            struct.unpack_from("<8I", self.data, at)
        if attributes != 1 or bound or unload or stamp or self.offset(handle) is None:
            return None
        dll = self.text(name, DLL_NAME)
        return None if dll is None else self.names(dll.lower(), table)

    def import_table(self):
        """(dll, name table RVA) of each descriptor of the import table."""
        rva = self.directory(1)
        while rva:
            lookup, _, _, name, address = struct.unpack_from("<5I", self.data, self.offset(rva))
            if name == 0:
                break
            yield self.text(name, DLL_NAME).lower(), lookup or address
            rva += 20

    def imports(self):
        for dll, table in self.import_table():
            yield from self.names(dll, table) or []
        rva = self.directory(13)
        if rva:
            while True:
                found = self.descriptor_at(self.offset(rva))
                if not found:
                    break
                yield from found
                rva += 32
        else:
            for _, size, raw in self.sections:
                for at in range(raw, raw + size - 31, 4):
                    yield from self.descriptor_at(at) or []


def main():
    args = sys.argv[1:]
    table_only = args[:1] == ["--import-table"]
    if table_only:
        args = args[1:]
    if len(args) != 1:
        raise SystemExit(__doc__)
    with open(args[0], "rb") as f:
        image = Image(f.read())
    if table_only:
        lines = (dll for dll, _ in image.import_table())
    else:
        lines = image.imports()
    for line in sorted(set(lines)):
        print(line)


if __name__ == "__main__":
    main()
