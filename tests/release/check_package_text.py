#!/usr/bin/env python3
"""Checks that every text file of the release package reads the same on any
machine a publisher builds on, and that the NSIS example's French survives
makensis as it runs on Windows.

makensis and ISCC (before 6.3) read a script without a byte-order mark in
the system's code page on Windows, and so do Notepad before Windows 10 and
a compiler reading a source file: a UTF-8 "é" then becomes "Ã©". So the two
installer scripts carry a UTF-8 byte-order mark (it wins over any default),
the Windows Installer source says utf-8 in its XML declaration, and every
other text file is plain ASCII.

The NSIS example is then built as makensis on a Western European Windows
reads it (-INPUTCHARSET CP1252), uncompressed, and each of its French and
English messages must be in the installer byte for byte, as the UTF-16 text
a Unicode installer holds.

Usage: check_package_text.py ZIP
"""
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

BOM = b"\xef\xbb\xbf"
BINARIES = (".exe", ".dll")

failures = []


def fail(message):
    failures.append(message)


def check_encoding(name, data):
    if name.endswith((".nsi", ".iss")):
        if not data.startswith(BOM):
            fail(f"{name}: no UTF-8 byte-order mark")
            return
        try:
            data[len(BOM):].decode("utf-8")
        except UnicodeDecodeError as error:
            fail(f"{name}: not UTF-8 after its byte-order mark: {error}")
    elif name.endswith(".wxs"):
        if not re.match(rb'<\?xml [^>]*encoding="utf-8"', data, re.IGNORECASE):
            fail(f"{name}: its XML declaration does not say utf-8")
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as error:
            fail(f"{name}: not UTF-8: {error}")
    elif any(byte > 0x7F for byte in data):
        where = next(i for i, byte in enumerate(data) if byte > 0x7F)
        fail(f"{name}: a byte beyond ASCII at offset {where}: {data[where - 20:where + 20]!r}")


def messages(script):
    """Each LangString's text, as (language, name, fragments): the text cut
    at its variables ($0, $(Name)), which the installer stores as codes."""
    found = []
    for name, language, text in re.findall(
            r'^LangString (\w+) \$\{LANG_(\w+)\} "((?:[^"$]|\$\w|\$\(\w+\))*)"$', script, re.M):
        fragments = [part for part in re.split(r"\$\(\w+\)|\$\w", text) if part]
        found.append((name, language, fragments))
    return found


def check_nsis_build(script_bytes, work):
    script = script_bytes[len(BOM):].decode("utf-8") if script_bytes.startswith(BOM) \
        else script_bytes.decode("utf-8")
    found = messages(script)
    languages = {language for _, language, _ in found}
    if not {"FRENCH", "ENGLISH"} <= languages or any("é" not in " ".join(f) for _, l, f in found
                                                       if l == "FRENCH"):
        fail(f"Orvalen.nsi: expected French messages with accents and English ones, read {found}")
        return
    source = work / "Orvalen.nsi"
    source.write_bytes(script_bytes)
    for folder, files in (("programs", ("Kelvaro.exe", "Dunmora.exe")), ("title", ("Torvane.exe",))):
        (work / folder).mkdir()
        for file in files:
            (work / folder / file).write_bytes(b"MZ stand-in")
    setup = work / "setup.exe"
    build = subprocess.run(
        ["makensis", "-INPUTCHARSET", "CP1252", "-XSetCompress off", "-V2", "-DVERSION=1.0.0",
         f"-DPROGRAMS={work / 'programs'}", f"-DTITLE={work / 'title'}", f"-DOUTFILE={setup}",
         str(source)], capture_output=True, text=True)
    if build.returncode != 0:
        fail(f"makensis -INPUTCHARSET CP1252 failed:\n{build.stdout}{build.stderr}")
        return
    built = setup.read_bytes()
    for name, language, fragments in found:
        for fragment in fragments:
            if fragment.encode("utf-16-le") not in built:
                fail(f"{name} ({language}) is not in the installer as written: {fragment!r}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_package_text.py ZIP")
    with zipfile.ZipFile(sys.argv[1]) as package:
        files = {info.filename.split("/", 1)[1]: package.read(info)
                 for info in package.infolist() if not info.is_dir()}
    for name, data in sorted(files.items()):
        if not name.endswith(BINARIES):
            check_encoding(name, data)
    if "installer/Orvalen.nsi" not in files:
        fail("the package holds no installer/Orvalen.nsi")
    else:
        with tempfile.TemporaryDirectory() as work:
            check_nsis_build(files["installer/Orvalen.nsi"], Path(work))
    for failure in failures:
        print("FAIL:", failure)
    print("release_package_text_test:", "failed" if failures else "passed")
    sys.exit(1 if failures else 0)


main()
