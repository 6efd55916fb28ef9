#!/usr/bin/env python3
"""zaunzip.exe under Wine gives the same results as the Linux zaunzip on every
fixture and every archive of the shared corpus: the JSON listing (byte for
byte), testing and extraction (exit status, the entries that failed with
their native error numbers, and the extracted files with their contents and
times). Extraction goes to a folder named in the Windows form (Z:\\...).

Two differences are expected. Names that differ only in case are one file on
Windows: the last entry of such a group lands under the first one's name.
And a stored name with a component Windows cannot
hold as a file of its own (a device name such as CON or com1.txt, a trailing
dot or space, or a character such as ? * < > | ") is refused there with
native error 19 (20 for a folder), while Linux extracts it.

Usage: compare_windows.py LINUX_ZAUNZIP WINDOWS_ZAUNZIP RUNNER FOLDER ..."""
import concurrent.futures
import hashlib
import os
import re
import shutil
import sys
import subprocess
import tempfile
import time

# A file whose stored time is no valid DOS time keeps the time it was written.
STARTED = time.time() - 2

RESERVED = re.compile(r"^(con|prn|aux|nul|com[1-9\u00b9\u00b2\u00b3]|lpt[1-9\u00b9\u00b2\u00b3]|"
                      r"conin\$|conout\$)(\..*)?$", re.IGNORECASE)
BAD_CHARS = set('<>:"|?*') | {chr(c) for c in range(32)}


def windows_can_hold(name):
    """Whether every component of a stored name can be a file of its own on Windows."""
    for part in re.split(r"[\\/]", name):
        if not part:
            continue
        if any(c in BAD_CHARS for c in part):
            return False
        if part[-1] in ". " and part not in (".", ".."):
            return False
        if RESERVED.match(part.split(".")[0].rstrip(" ")):
            return False
    return True


def archives(folders):
    """Every archive below the folders: the corpus manifests' files, else *.zip."""
    found = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            if "MANIFEST.tsv" in files:
                with open(os.path.join(root, "MANIFEST.tsv"), encoding="utf-8") as f:
                    next(f)
                    for line in f:
                        name = line.split("\t")[0]
                        if name and os.path.isfile(os.path.join(root, name)):
                            found.append(os.path.join(root, name))
            elif not any(os.path.exists(os.path.join(p, "MANIFEST.tsv"))
                         for p in parents(root, folder)):
                found += [os.path.join(root, n) for n in files if n.lower().endswith(".zip")]
    return sorted(set(found))


def parents(path, top):
    while True:
        yield path
        if os.path.samefile(path, top) or os.path.dirname(path) == path:
            return
        path = os.path.dirname(path)


class Runner:
    def __init__(self, program, prefix=None):
        self.program = program
        self.prefix = prefix  # the Wine wrapper, for the Windows program

    def path(self, p):
        return "Z:" + p.replace("/", "\\") if self.prefix else p

    def run(self, *args):
        cmd = [self.program] + [self.path(a) if os.path.isabs(a) else a for a in args]
        if self.prefix:
            cmd.insert(0, self.prefix)
        for attempt in range(3):
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
            # Now and then Wine fails to start the program under load: no
            # output at all and nothing from zaunzip. That run is repeated.
            if not (self.prefix and p.returncode != 0 and not out and "zaunzip" not in err):
                break
        return p.returncode, out, err


def unescape(shown):
    """A name as zaunzip prints it back to the stored name: controls are shown
    in caret form ("^[" for ESC, "^?" for DEL), C1 and bidirectional controls
    as "<U+009B>"."""
    shown = re.sub(r"<U\+([0-9A-F]{4})>", lambda m: chr(int(m.group(1), 16)), shown)
    return re.sub(r"\^([@-_?])", lambda m: chr(ord(m.group(1)) ^ 0x40), shown)


def failures(err, archive=None, shown=None):
    """The entries a run reported, with the native error number when there is
    one; the archive itself, named as the program was given it, is ARCHIVE."""
    result = []
    for line in err.splitlines():
        m = re.match(r"zaunzip: (.*?): (.*)$", line)
        if not m:
            continue
        native = re.search(r"Native error: (\d+)", m.group(2))
        kind = native.group(1) if native else ("skipped" if "skipped" in m.group(2) else "other")
        name = "ARCHIVE" if shown is not None and m.group(1) == shown else unescape(m.group(1))
        result.append((name.replace("\\", "/"), kind))
    return result


def tree(folder):
    files = {}
    for root, dirs, names in os.walk(folder):
        for d in dirs:
            files[os.path.relpath(os.path.join(root, d), folder) + "/"] = None
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            mtime = int(os.stat(path).st_mtime)
            files[os.path.relpath(path, folder)] = (digest, mtime if mtime < STARTED else "now")
    return files


def compare(archive, linux, windows, scratch):
    problems = []
    name = os.path.basename(archive)

    def both(*args):
        return linux.run(*args), windows.run(*args)

    (lrc, lout, lerr), (wrc, wout, werr) = both("-l", "--json", archive)
    if (lrc, lout) != (wrc, wout):
        problems.append(f"-l --json: Linux {lrc} {lout[:300]!r}, Windows {wrc} {wout[:300]!r} "
                        f"{werr[:300]!r}")

    (lrc, lout, lerr), (wrc, wout, werr) = both("-t", archive)
    lout = lout.replace(archive, "ARCHIVE")
    wout = wout.replace(windows.path(archive), "ARCHIVE")
    lfail = failures(lerr, shown=archive)
    wfail = failures(werr, shown=windows.path(archive))
    if (lrc, lout, lfail) != (wrc, wout, wfail):
        problems.append(f"-t: Linux {lrc} {lout!r} {lfail}, "
                        f"Windows {wrc} {wout!r} {wfail} {werr[:300]!r}")

    ldir = os.path.join(scratch, "linux")
    wdir = os.path.join(scratch, "windows")
    lrc, _, lerr = linux.run("-q", "-d", ldir, archive)
    wrc, _, werr = windows.run("-q", "-d", wdir, archive)
    lfail = failures(lerr, shown=archive)
    wfail = failures(werr, shown=windows.path(archive))
    ltree, wtree = tree(ldir), tree(wdir)
    # Entries Windows cannot name: extracted on Linux, refused on Windows.
    refused = [f for f in wfail if not windows_can_hold(f[0])]
    for entry, native in refused:
        if native not in ("00019", "00020"):
            problems.append(f"extract: {entry} refused with {native}")
    expected_rc = lrc if not refused else max(lrc, 1)
    held = [f for f in wfail if windows_can_hold(f[0])]
    if held != [f for f in lfail if windows_can_hold(f[0])] or wrc != expected_rc:
        problems.append(f"extract: Linux {lrc} {lfail}, Windows {wrc} {wfail}")
    ltree = {k: v for k, v in ltree.items() if windows_can_hold(k)}
    groups = {}
    for k in ltree:
        groups.setdefault(k.casefold(), []).append(k)
    for group in (g for g in groups.values() if len(g) > 1):
        kept = [k for k in wtree if k.casefold() == group[0].casefold()]
        contents = {ltree[k] and ltree[k][0] for k in group}
        if len(kept) != 1 or (wtree[kept[0]] and wtree[kept[0]][0]) not in contents:
            problems.append(f"extract: {group} became {kept} on Windows")
        for k in group:
            ltree.pop(k)
        for k in kept:
            wtree.pop(k)
    if ltree != wtree:
        only_l = sorted(set(ltree) - set(wtree))[:5]
        only_w = sorted(set(wtree) - set(ltree))[:5]
        differ = sorted(k for k in set(ltree) & set(wtree) if ltree[k] != wtree[k])[:5]
        problems.append(f"extract: trees differ: only Linux {only_l}, only Windows {only_w}, "
                        f"different {differ}")
    return name, problems


def main():
    linux = Runner(os.path.abspath(sys.argv[1]))
    windows = Runner(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    folders = [f for f in sys.argv[4:] if os.path.isdir(f)]
    found = archives([os.path.abspath(f) for f in folders])
    if not found:
        print("no archives found in", sys.argv[4:])
        return 1
    scratch = tempfile.mkdtemp(prefix="za-compare-")
    bad = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            jobs = []
            for i, archive in enumerate(found):
                folder = os.path.join(scratch, str(i))
                os.makedirs(folder)
                jobs.append(pool.submit(compare, archive, linux, windows, folder))
            for archive, job in zip(found, jobs):
                name, problems = job.result()
                for p in problems:
                    print(f"{archive}: {p}")
                bad += 1 if problems else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(found)} archives compared, {bad} differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
