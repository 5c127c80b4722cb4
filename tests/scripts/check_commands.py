#!/usr/bin/env python3
"""Every command the project's shell scripts call comes from a package that
scripts/packages.txt names, so that scripts/install-deps.sh installs it on
a fresh (even a minimal) Debian 12: a script that calls a command no listed
package brings fails this check, and so does a list that says a package
brings a command it does not.

It reads each script's own lines (not here-documents, nor text in quotes
other than $(...)) for the words in a command's place: at a line's start,
after ; & | && || ( $( ! and the shell's keywords, and after the commands
that run another (env, nice, timeout, exec, ...). Of those, a word counts
as a command when it is a program in /usr/sbin, /usr/bin, /sbin or /bin
and neither a shell builtin nor a function the scripts define; dpkg -S
then says which package brings it here.

Usage: check_commands.py SOURCE_DIR [SCRIPT...]
(the scripts: every shell script in git's index but those that run inside
the guest, when none is given)
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# Scripts that run inside the emulated guest, on its own packages
# (scripts/win32-guest/recipe.sh), not on the host's.
GUEST_SIDE = {"scripts/win32-guest/guest-tests.sh"}
# Commands that run the command after them.
WRAPPERS = {"exec", "command", "env", "nice", "ionice", "nohup", "setsid", "timeout",
            "xvfb-run", "chroot", "setarch", "stdbuf", "time", "unshare", "flock"}
OPERATORS = ["&>>", "<<<", "&&", "||", ";;", "|&", ">>", "<<", ">&", "<&", "&>", "<>", ">|",
             "(", ")", ";", "&", "|", "<", ">"]
SEPARATORS = {";", ";;", "&", "&&", "||", "|", "|&", "(", "`",
              "if", "then", "else", "elif", "do", "while", "until", "!", "{"}
REDIRECTIONS = re.compile(r"^[0-9]*(<|>|>>|<<<|<>|>&|<&|&>|&>>|>\|)$")
HEREDOC = re.compile(r"(?<![<])<<-?\s*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\1")
FUNCTION = re.compile(r"^\s*(?:function\s+)?([A-Za-z_][A-Za-z0-9_-]*)\s*\(\)", re.M)
WORD = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")


def code_lines(text):
    """The script without its here-documents' bodies, continuations joined."""
    out, delimiter = [], None
    for line in text.replace("\\\n", " ").split("\n"):
        if delimiter is not None:
            if line.strip() == delimiter:
                delimiter = None
            continue
        out.append(line)
        found = HEREDOC.search(line)
        if found:
            delimiter = found.group(2)
    return "\n".join(out)


def without_comments(code):
    """CODE without its comments: a # that starts a word outside quotes,
    to the end of its line."""
    out, quote, at = [], None, 0
    while at < len(code):
        char = code[at]
        if quote is None and char == "#" and (at == 0 or code[at - 1] in " \t\n;&|()"):
            end = code.find("\n", at)
            at = len(code) if end == -1 else end
            continue
        if char == "\\" and quote != "'":
            out.append(code[at:at + 2])
            at += 2
            continue
        if quote is None and char in "'\"":
            quote = char
        elif char == quote:
            quote = None
        out.append(char)
        at += 1
    return "".join(out)


def substitutions(token):
    """The text inside each $(...) of a token, brackets balanced."""
    start = token.find("$(")
    while start != -1:
        depth, at = 0, start + 1
        while at < len(token):
            if token[at] == "(":
                depth += 1
            elif token[at] == ")":
                depth -= 1
                if depth == 0:
                    break
            at += 1
        yield token[start + 2:at]
        start = token.find("$(", at)


def tokens(code):
    code = without_comments(code).replace("\n", " ; ")
    lexer = shlex.shlex(code, posix=True, punctuation_chars="();<>|&")
    lexer.commenters = ""
    lexer.wordchars += "$-{}[]=*?!:,.%@^~+/#"
    try:
        found = list(lexer)
    except ValueError:
        # Quotes the lexer cannot pair: word by word.
        found = code.split()
    # The lexer runs operators together (");", "|("): apart again.
    out = []
    for token in found:
        if token and all(char in "();<>|&" for char in token):
            while token:
                operator = next(o for o in OPERATORS if token.startswith(o))
                out.append(operator)
                token = token[len(operator):]
        else:
            out.append(token)
    return out


def command_words(code):
    """The words in a command's place, and candidates after wrappers."""
    words = tokens(code)
    found = []
    at, expect = 0, True
    wrapped = False
    while at < len(words):
        word = words[at]
        at += 1
        if "$(" in word and word not in ("$(",):
            for inner in substitutions(word):
                found.extend(command_words(inner))
        if word in SEPARATORS or word.endswith("$"):
            # ("$" then "(" is how the lexer splits an unquoted $( )
            expect, wrapped = True, False
            continue
        if REDIRECTIONS.match(word):
            at += 1  # its target
            continue
        if word.endswith("=") and at < len(words) and words[at] == "(":
            # An array's elements, not commands.
            depth = 0
            while at < len(words):
                depth += {"(": 1, ")": -1}.get(words[at], 0)
                at += 1
                if depth == 0:
                    break
            continue
        if not expect:
            continue
        if re.match(r"^[A-Za-z_][A-Za-z0-9_]*(\[.*\])?\+?=", word):
            continue  # an assignment before the command
        if at < len(words) and words[at] == ")" and not wrapped:
            at += 1  # a case pattern
            continue
        if word in WRAPPERS:
            if is_program(word):
                found.append(word)
            wrapped = True
        elif WORD.match(word) and is_program(word):
            found.append(word)
            expect = wrapped = False
        elif not wrapped:
            # A builtin, a function or a keyword: the rest are its words.
            expect = False
    return found


# The functions the scripts define: not commands.
FUNCTIONS = set()
_programs = {}
_builtins = set(subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True,
                               text=True, check=True).stdout.split())


def is_program(word):
    if word not in _programs:
        _programs[word] = word not in _builtins and shutil.which(word, path=SYSTEM_PATH) is not None
    return _programs[word]


def candidates(command):
    """The paths under which a package may have shipped COMMAND's program."""
    path = shutil.which(command, path=SYSTEM_PATH)
    if path is None:
        return set()
    found = {path, os.path.realpath(path)}
    # Debian 12 merged /usr: a package may have shipped /bin/x for /usr/bin/x.
    for p in list(found):
        found.add(p[4:] if p.startswith("/usr/") else "/usr" + p)
    return found


def owners_of(commands):
    """{command: the packages that bring its program here (through links)}."""
    paths = {command: candidates(command) for command in commands}
    wanted = sorted(set().union(*paths.values()))
    owner = {}
    result = subprocess.run(["dpkg", "-S", *wanted], capture_output=True, text=True) if wanted else None
    for line in result.stdout.splitlines() if result else []:
        packages, _, path = line.partition(": ")
        if not packages.startswith("diversion by"):
            owner.setdefault(path, set()).update(p.strip().split(":")[0] for p in packages.split(","))
    return {command: set().union(*(owner.get(p, set()) for p in found))
            for command, found in paths.items()}


_installs = {}


def installs(package, depth=2):
    """PACKAGE and, installed, what it depends on, DEPTH levels down: the
    packages that installing PACKAGE brings."""
    if package in _installs:
        return _installs[package]
    found, level = {package}, {package}
    for _ in range(depth):
        result = subprocess.run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}\n", *level],
                                capture_output=True, text=True)
        level = {re.split(r"[ :(]", alternative.strip())[0]
                 for relation in result.stdout.replace("|", ",").split(",")
                 for alternative in [relation] if alternative.strip()} - found
        found |= level
    _installs[package] = found
    return found


def read_list(path):
    """{command: package field} and the package fields of scripts/packages.txt
    ("a|b": a, unless b is there already)."""
    commands, packages = {}, []
    with open(path) as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            package, _, *names = fields
            packages.append(package)
            for name in names:
                if name != "-":
                    commands[name] = package
    return commands, packages


def project_files(source):
    """The project's files: git's index, or outside a clone the tree but
    its build folders and hidden ones."""
    result = subprocess.run(["git", "-C", source, "ls-files"], capture_output=True, text=True)
    if result.returncode == 0:
        return result.stdout.split()
    found = []
    for top, folders, names in os.walk(source):
        folders[:] = [f for f in folders if not f.startswith(".") and f != "build"]
        found += [os.path.relpath(os.path.join(top, name), source) for name in names]
    return found


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    source = sys.argv[1]
    scripts = sys.argv[2:]
    if not scripts:
        listed = project_files(source)
        for name in listed:
            if name in GUEST_SIDE or name.startswith("."):
                continue
            path = os.path.join(source, name)
            if name.endswith(".sh") or open(path, "rb").read(64).startswith(b"#!/usr/bin/env bash"):
                scripts.append(name)
    texts = {name: open(os.path.join(source, name)).read() for name in scripts}
    for text in texts.values():
        FUNCTIONS.update(FUNCTION.findall(text))

    commands, packages = read_list(os.path.join(source, "scripts/packages.txt"))
    called = {name: sorted(set(command_words(code_lines(text))) - FUNCTIONS)
              for name, text in sorted(texts.items())}
    owners = owners_of(set(commands).union(*called.values()))
    failures = []
    for name, found in called.items():
        missing = [c for c in found if c not in commands]
        if missing:
            from_ = ", ".join(f"{c} ({' or '.join(sorted(owners[c])) or 'no package'})" for c in missing)
            failures.append(f"{name} calls commands that no package in scripts/packages.txt brings: {from_}")
    for command, package in sorted(commands.items()):
        found = owners[command]
        if not any(found & installs(alternative) for alternative in package.split("|")):
            failures.append(f"scripts/packages.txt says {package} brings {command}, which "
                            + (f"comes from {', '.join(sorted(found))}" if found else "is not installed here"))
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(f"commands of {len(texts)} scripts, from {len(packages)} packages, OK")


if __name__ == "__main__":
    main()
