#!/usr/bin/env python3
"""End-to-end tests of zaunzip against archives made by Python's zipfile and,
when installed, Info-ZIP zip: listing (table and JSON), extraction options,
masks, exit statuses, passwords, testing, names with control characters,
folder times, and interruption by a signal.

With ZAUNZIP_RUNNER set (the Wine wrapper of a Windows build), the program is
zaunzip.exe run through it: paths are handed over in the Windows form
(Z:\\tmp\\..., the build machine's root being drive Z:), output lines end in
CR LF, and ZAUNZIP_WINE_PREFIX names the prefix whose drive C: the tests use."""
import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

ZAUNZIP = None
RUNNER = os.environ.get("ZAUNZIP_RUNNER", "")
WINE_PREFIX = os.environ.get("ZAUNZIP_WINE_PREFIX", "")


# The separator the program shows between a stored name's folders.
SEP = "\\" if RUNNER else "/"


def native(path):
    """A path of the build machine as the program names it."""
    if RUNNER and os.path.isabs(path):
        return "Z:" + path.replace("/", "\\")
    return path

# Only a guard against a hang: no result depends on it.
HANG_GUARD = 300


def command(*args):
    """The command line that runs zaunzip with these arguments."""
    cmd = [ZAUNZIP, *(native(a) for a in args)]
    if RUNNER:
        cmd.insert(0, RUNNER)
    return cmd


def run(*args, cwd=None, stdin=subprocess.DEVNULL):
    cmd = command(*args)
    p = subprocess.run(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=HANG_GUARD)
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    return p.returncode, out, err


_BIG = {}


def big_archive():
    """An archive holding one 512 MiB entry (zeros, deflated), made once."""
    if "path" not in _BIG:
        folder = tempfile.mkdtemp(prefix="zaunzip-big-")
        atexit.register(shutil.rmtree, folder, True)
        path = os.path.join(folder, "big.zip")
        chunk = bytes(1 << 20)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            with z.open("big.bin", "w") as f:
                for _ in range(512):
                    f.write(chunk)
        _BIG["path"] = path
    return _BIG["path"]


class ZaunzipTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zaunzip-test-")
        self.files = {
            "a.txt": b"hello world\n" * 100,
            "docs/readme.md": b"# readme\n",
            "docs/deep/data.bin": bytes(range(256)) * 40,
            "empty.txt": b"",
        }
        self.zip = os.path.join(self.tmp, "t.zip")
        with zipfile.ZipFile(self.zip, "w") as z:
            z.comment = b"archive comment"
            z.writestr(zipfile.ZipInfo("docs/", date_time=(2020, 1, 2, 3, 4, 6)), b"")
            for name, data in self.files.items():
                info = zipfile.ZipInfo(name, date_time=(2021, 5, 6, 7, 8, 10))
                info.compress_type = zipfile.ZIP_STORED if name.endswith(".md") else zipfile.ZIP_DEFLATED
                z.writestr(info, data)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def out(self, name):
        return os.path.join(self.tmp, "out", name)

    def test_json_listing_matches_zipfile(self):
        rc, out, err = run("-l", "--json", self.zip)
        self.assertEqual(rc, 0, err)
        doc = json.loads(out)
        self.assertEqual(doc["comment"], "archive comment")
        self.assertFalse(doc["zip64"])
        self.assertEqual(doc["stub_size"], 0)
        with zipfile.ZipFile(self.zip) as z:
            infos = z.infolist()
        self.assertEqual([e["name"] for e in doc["entries"]], [i.filename for i in infos])
        for e, i in zip(doc["entries"], infos):
            self.assertEqual(e["size"], i.file_size)
            self.assertEqual(e["compressed_size"], i.compress_size)
            self.assertEqual(e["crc32"], "%08x" % i.CRC)
            self.assertEqual(e["method"], i.compress_type)
            self.assertEqual(e["encryption"], "none")
            self.assertEqual(e["is_dir"], i.is_dir())
            self.assertEqual(e["mtime"], "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time)
            self.assertEqual(e["attributes"], i.external_attr)

    def test_table_listing_has_totals(self):
        rc, out, _ = run("-l", self.zip)
        self.assertEqual(rc, 0)
        self.assertIn("docs/readme.md", out)
        total = sum(len(v) for v in self.files.values())
        self.assertRegex(out, r"\s%d\s+5 files" % total)

    def test_extracts_byte_for_byte(self):
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), self.zip)
        self.assertEqual(rc, 0, err)
        for name, data in self.files.items():
            with open(self.out(name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertTrue(os.path.isdir(self.out("docs")))

    def test_masks_exclusions_and_junk(self):
        rc, _, err = run("-q", "-j", "-d", os.path.join(self.tmp, "out"), self.zip, "*.md", "*.bin")
        self.assertEqual(rc, 0, err)
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "out"))), ["data.bin", "readme.md"])
        shutil.rmtree(os.path.join(self.tmp, "out"))
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), self.zip, "-x", "docs*")
        self.assertEqual(rc, 0, err)
        self.assertTrue(os.path.exists(self.out("a.txt")))
        self.assertFalse(os.path.exists(self.out("docs/readme.md")))

    def test_never_overwrite_keeps_existing(self):
        os.makedirs(os.path.join(self.tmp, "out"))
        with open(self.out("a.txt"), "wb") as f:
            f.write(b"mine")
        rc, _, _ = run("-q", "-n", "-d", os.path.join(self.tmp, "out"), self.zip)
        self.assertEqual(rc, 0)
        with open(self.out("a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"mine")
        rc, _, _ = run("-q", "-o", "-d", os.path.join(self.tmp, "out"), self.zip)
        with open(self.out("a.txt"), "rb") as f:
            self.assertEqual(f.read(), self.files["a.txt"])

    def test_exit_statuses(self):
        cases = [
            (["-l", os.path.join(self.tmp, "missing.zip")], 2),
            (["--bogus", self.zip], 3),
            ([], 3),
            (["-d"], 3),
            (["-q", "-d", os.path.join(self.tmp, "out"), self.zip, "nomatch*.xyz"], 11),
        ]
        garbage = os.path.join(self.tmp, "garbage.zip")
        with open(garbage, "wb") as f:
            f.write(b"this is not a zip archive at all" * 10)
        cases.append((["-l", garbage], 2))
        # What is no regular file is refused at once; a named pipe without
        # a writer must not be waited for.
        fifo = os.path.join(self.tmp, "fifo.zip")
        os.mkfifo(fifo)
        cases += [(["-l", fifo], 2), ([fifo], 2), (["-l", self.tmp], 2), (["-l", "/dev/null"], 2)]
        # The search takes masks of up to 259 characters; a longer one is a
        # usage error, not an archive that cannot be opened.
        out = os.path.join(self.tmp, "out")
        cases += [(["-q", "-d", out, self.zip, "a" * 260], 3),
                  (["-q", "-d", out, self.zip, "a" * 259], 11),
                  (["-t", self.zip, "*.txt", "b" * 300], 3)]
        for args, want in cases:
            rc, _, err = run(*args)
            self.assertEqual(rc, want, (args, err))
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        for opt in ["-l", "-v", "--json", "-z", "-t", "-p", "-d", "-o", "-n", "-j", "-q", "-P",
                    "--stop-on-error", "--no-worker", "-x", "--oem", "--ansi", "--version"]:
            self.assertIn(opt, out)
        rc, out, _ = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"^zaunzip \d+\.\d+\.\d+\n$")

    def test_pipe_writes_the_bytes_and_nothing_else(self):
        p = subprocess.run(command("-p", self.zip, "docs/*", "a.txt"), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 0, p.stderr)
        # Directory order, binary data unchanged, folders give nothing.
        self.assertEqual(p.stdout, self.files["a.txt"] + self.files["docs/readme.md"]
                         + self.files["docs/deep/data.bin"])
        self.assertEqual(p.stderr, b"")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "a.txt")))
        # A damaged entry: its bytes still come (as unzip's do), the reason goes
        # to standard error and the status says so.
        p = subprocess.run(command("-p", self.damaged(), "a.txt", "empty.txt"),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout, self.files["a.txt"])
        self.assertIn(b"a.txt: CRC-32 mismatch", p.stderr)
        rc, out, _ = run("-p", self.zip, "nomatch*")
        self.assertEqual((rc, out), (11, ""))

    def test_verbose_listing(self):
        rc, out, err = run("-v", self.zip)
        self.assertEqual(rc, 0, err)
        with zipfile.ZipFile(self.zip) as z:
            infos = z.infolist()
        for i in infos:
            method = "Stored" if i.compress_type == zipfile.ZIP_STORED else "Defl:N"
            ratio = round(100 * (1 - i.compress_size / i.file_size)) if i.file_size else 0
            self.assertRegex(out, r"\n\s*%d  %-9s\s+%d\s+%d%%  %04d-%02d-%02d %02d:%02d  %08x  %s\n"
                             % (i.file_size, method, i.compress_size, ratio, *i.date_time[:5],
                                i.CRC, i.filename.replace(".", "\\.")))
        self.assertRegex(out, r"\s%d\s+%d\s+\d+%%\s+5 files\n$"
                         % (sum(i.file_size for i in infos), sum(i.compress_size for i in infos)))

    def test_comments(self):
        rc, out, err = run("-z", self.zip)
        self.assertEqual((rc, out), (0, "Archive:  %s\narchive comment\n" % native(self.zip)), err)
        # The UTF-8 flag covers an entry's comment, and a UTF-8 archive
        # comment beside such entries; the rest is read in the ANSI code page.
        utf8 = os.path.join(self.tmp, "utf8.zip")
        with zipfile.ZipFile(utf8, "w") as z:
            z.comment = "общий комментарий".encode("utf-8")
            info = zipfile.ZipInfo("файл.txt")
            info.comment = "о файле".encode("utf-8")
            z.writestr(info, b"x")
            plain = zipfile.ZipInfo("plain.txt")
            plain.comment = "о файле".encode("cp1251")
            z.writestr(plain, b"y")
        rc, out, _ = run("-z", utf8)
        self.assertEqual(out.splitlines()[1], "общий комментарий")
        rc, out, _ = run("-l", "--json", utf8)
        doc = json.loads(out)
        self.assertEqual(doc["comment"], "общий комментарий")
        self.assertEqual([e["comment"] for e in doc["entries"]], ["о файле", "о файле"])

    def test_failure_messages_say_why_in_plain_words(self):
        out_dir = os.path.join(self.tmp, "out")
        rc, _, err = run("-q", "-d", out_dir, self.damaged("docs/deep/data.bin"))
        self.assertEqual(rc, 1)
        crc = zlib.crc32(self.files["docs/deep/data.bin"])
        # One prefix, the stored path with this system's separator, the cause.
        self.assertEqual(err, "zaunzip: docs%sdeep%sdata.bin: CRC-32 mismatch: the data gives "
                              "%08x, the directory says %08x\n" % (SEP, SEP, crc, crc ^ 1))
        methods = os.path.join(self.tmp, "methods.zip")
        with zipfile.ZipFile(methods, "w") as z:
            for name in ["bzip2.txt", "lzma.txt"]:
                z.writestr(name, b"x" * 100)
        with open(methods, "rb") as f:
            data = bytearray(f.read())
        # The stored method of each entry, in its local and its central header,
        # becomes 12 and 14: the method field follows the name's header at
        # offset 8 (local, 30-byte header) or 10 (central, 46-byte header).
        for name, method in [(b"bzip2.txt", 12), (b"lzma.txt", 14)]:
            for sig, size, at in [(b"PK\x03\x04", 30, 8), (b"PK\x01\x02", 46, 10)]:
                pos = data.find(sig)
                while data[pos + size:pos + size + len(name)] != name:
                    pos = data.find(sig, pos + 4)
                data[pos + at:pos + at + 2] = method.to_bytes(2, "little")
        with open(methods, "wb") as f:
            f.write(data)
        rc, _, err = run("-t", methods)
        self.assertEqual(rc, 1)
        self.assertIn("zaunzip: bzip2.txt: unsupported compression method 12 (BZip2)\n", err)
        self.assertIn("zaunzip: lzma.txt: unsupported compression method 14 (LZMA)\n", err)
        self.assertNotIn("zaunzip: zaunzip", err)

    def test_numbered_split_pieces_are_explained(self):
        with open(self.zip, "rb") as f:
            whole = f.read()
        third = len(whole) // 3 + 1
        for i in range(3):
            with open(os.path.join(self.tmp, "x.zip.%03d" % (i + 1)), "wb") as f:
                f.write(whole[i * third:(i + 1) * third])
        rc, _, err = run("-l", os.path.join(self.tmp, "x.zip.001"))
        self.assertEqual(rc, 2)
        self.assertIn("x.zip.001: this is one piece of an archive split into numbered pieces", err)
        self.assertIn("cat x.zip.0?? > x.zip", err)
        self.assertNotIn("Archive is damaged", err)

    def test_empty_archive(self):
        empty = os.path.join(self.tmp, "empty.zip")
        with zipfile.ZipFile(empty, "w"):
            pass
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), empty)
        self.assertEqual(rc, 0, err)

    def damaged(self, name="a.txt"):
        """The same archive with the CRC of one entry broken in both headers."""
        bad = os.path.join(self.tmp, "bad.zip")
        with open(self.zip, "rb") as f:
            data = bytearray(f.read())
        crc = zlib.crc32(self.files[name]).to_bytes(4, "little")
        wrong = (zlib.crc32(self.files[name]) ^ 1).to_bytes(4, "little")
        data = bytearray(bytes(data).replace(crc, wrong))
        with open(bad, "wb") as f:
            f.write(data)
        return bad

    def test_failed_entry_reported_and_run_goes_on(self):
        bad = self.damaged()
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), bad)
        self.assertEqual(rc, 1)
        self.assertIn("a.txt", err)
        self.assertFalse(os.path.exists(self.out("a.txt")))
        self.assertTrue(os.path.exists(self.out("docs/readme.md")))

    def test_no_worker_changes_nothing_but_the_threads(self):
        # A damaged entry among several, extracted and tested with the
        # decode-ahead worker (the default) and with --no-worker.
        bad = self.damaged("docs/deep/data.bin")
        results = []
        for extra in [[], ["--no-worker"]]:
            out_dir = os.path.join(self.tmp, "out" + "".join(extra))
            rc, out, err = run("-q", "-d", out_dir, *extra, bad)
            files = {}
            for root, _, names in os.walk(out_dir):
                for n in names:
                    p = os.path.join(root, n)
                    with open(p, "rb") as f:
                        files[os.path.relpath(p, out_dir)] = (f.read(), os.stat(p).st_mtime)
            trc, tout, terr = run("-t", *extra, bad)
            results.append((rc, out, err, files, trc, tout, terr))
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0][0], 1)

    def test_test_mode(self):
        rc, out, _ = run("-t", self.zip)
        self.assertEqual(rc, 0, out)
        rc, out, err = run("-t", self.damaged())
        self.assertEqual(rc, 1)
        self.assertIn("a.txt", err)

    @unittest.skipUnless(shutil.which("zip"), "Info-ZIP zip not installed")
    def test_classic_password(self):
        src = os.path.join(self.tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "secret.txt"), "wb") as f:
            f.write(b"classified " * 500)
        enc = os.path.join(self.tmp, "enc.zip")
        subprocess.run(["zip", "-q", "-P", "pw123", enc, "secret.txt"], cwd=src, check=True)
        rc, out, _ = run("-l", "--json", enc)
        self.assertEqual(json.loads(out)["entries"][0]["encryption"], "pkzip")
        rc, _, err = run("-q", "-P", "pw123", "-d", os.path.join(self.tmp, "out"), enc)
        self.assertEqual(rc, 0, err)
        with open(self.out("secret.txt"), "rb") as f:
            self.assertEqual(f.read(), b"classified " * 500)
        shutil.rmtree(os.path.join(self.tmp, "out"))
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), enc)
        self.assertEqual(rc, 1)
        self.assertIn("secret.txt", err)
        self.assertFalse(os.path.exists(self.out("secret.txt")))

    @unittest.skipUnless(shutil.which("zip"), "Info-ZIP zip not installed")
    def test_split_set_through_its_last_volume(self):
        src = os.path.join(self.tmp, "src")
        os.makedirs(src)
        blob = os.urandom(300000)
        with open(os.path.join(src, "r.bin"), "wb") as f:
            f.write(blob)
        with open(os.path.join(src, "h.txt"), "wb") as f:
            f.write(b"hello\n")
        subprocess.run(["zip", "-q", "-s", "64k", os.path.join(self.tmp, "set.zip"), "r.bin", "h.txt"],
                       cwd=src, check=True)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "set.z02")))
        rc, out, err = run("-t", os.path.join(self.tmp, "set.zip"))
        self.assertEqual(rc, 0, out + err)
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), os.path.join(self.tmp, "set.zip"))
        self.assertEqual(rc, 0, err)
        with open(self.out("r.bin"), "rb") as f:
            self.assertEqual(f.read(), blob)
        # A missing middle volume fails the entry that spans it (native error 45).
        os.remove(os.path.join(self.tmp, "set.z02"))
        shutil.rmtree(os.path.join(self.tmp, "out"))
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), os.path.join(self.tmp, "set.zip"))
        self.assertEqual(rc, 1)
        self.assertIn("00045", err)
        self.assertFalse(os.path.exists(self.out("r.bin")))

    def test_names_with_control_characters_are_escaped(self):
        names = ["bell\x07.txt", "esc\x1b]0;title\x07.txt", "clear\x1b[2J.txt", "del\x7f.txt",
                 "c1\x9b2J.txt", "line\nfeed.txt", "report\u202efdp.exe",
                 "isolate\u2067x\u2069.txt", "bad-XX.txt"]
        ctl = os.path.join(self.tmp, "ctl.zip")
        with zipfile.ZipFile(ctl, "w") as z:
            for name in names:
                info = zipfile.ZipInfo(name, date_time=(2021, 5, 6, 7, 8, 10))
                info.flag_bits |= 0x800
                z.writestr(info, b"payload-data")
        # One name is no valid UTF-8 although flagged so: however it is read,
        # what is printed is valid UTF-8.
        with open(ctl, "rb") as f:
            data = f.read().replace(b"bad-XX", b"bad-\xff\xc3")
        with open(ctl, "wb") as f:
            f.write(data)
        # The same archive with every entry damaged, so that each is reported.
        bad = os.path.join(self.tmp, "ctl-bad.zip")
        with open(bad, "wb") as f:
            f.write(data.replace(b"payload-data", b"PAYLOAD-DATA"))
        out = os.path.join(self.tmp, "out")
        for args in (["-l", ctl], ["-t", bad], ["-q", "-d", out, bad]):
            p = subprocess.run(command(*args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=HANG_GUARD)
            for stream in (p.stdout, p.stderr):
                text = stream.decode("utf-8").replace("\r\n", "\n")  # valid UTF-8, too
                self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f"
                                            "\u202a-\u202e\u2066-\u2069]", text), (args, text))
            shown = (p.stdout + p.stderr).decode("utf-8")
            for escaped in ["bell^G.txt", "esc^[]0;title^G.txt", "clear^[[2J.txt", "del^?.txt",
                            "c1<U+009B>2J.txt", "line^Jfeed.txt", "report<U+202E>fdp.exe",
                            "isolate<U+2067>x<U+2069>.txt", "bad-"]:
                self.assertIn(escaped, shown, args)
        # JSON keeps the exact names, with every control escaped.
        p = subprocess.run(command("-l", "--json", ctl), stdout=subprocess.PIPE, timeout=HANG_GUARD)
        self.assertIsNone(re.search(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]|\xe2\x80[\xaa-\xae]",
                                    p.stdout.rstrip(b"\r\n")))
        listed = [e["name"] for e in json.loads(p.stdout.decode("utf-8"))["entries"]]
        self.assertEqual(listed[:-1], names[:-1])

    def test_folder_entries_get_their_stored_times(self):
        out = os.path.join(self.tmp, "out")
        rc, _, err = run("-q", "-d", out, self.zip)
        self.assertEqual(rc, 0, err)
        # docs/ is stored with 2020-01-02 03:04:06 and filled afterwards.
        self.assertEqual(os.stat(self.out("docs")).st_mtime,
                         time.mktime((2020, 1, 2, 3, 4, 6, 0, 0, -1)))

    def start_mid_entry(self, out, stderr):
        """zaunzip extracting the large entry, returned once its temporary
        file holds data."""
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "big.bin"), "wb") as f:
            f.write(b"old")
        p = subprocess.Popen([ZAUNZIP, "-q", "-d", out, big_archive()], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=stderr)
        while True:
            temps = [e for e in os.scandir(out) if e.name.startswith("~za")]
            if any(e.stat().st_size > 0 for e in temps):
                return p
            if p.poll() is not None:
                self.fail("zaunzip ended before it was interrupted: %d" % p.returncode)

    @unittest.skipIf(RUNNER, "POSIX signals; the Windows console events are not sent under Wine")
    def test_signal_cancels_the_run_and_removes_the_temporary_file(self):
        for sig, want in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            with self.subTest(sig=sig):
                out = os.path.join(self.tmp, "out-%d" % sig)
                p = self.start_mid_entry(out, subprocess.PIPE)
                p.send_signal(sig)
                _, err = p.communicate(timeout=HANG_GUARD)
                self.assertEqual(p.returncode, want, err)
                self.assertIn(b"interrupted", err)
                self.assertEqual(os.listdir(out), ["big.bin"])
                with open(os.path.join(out, "big.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"old")

    @unittest.skipIf(RUNNER, "POSIX signals; the Windows console events are not sent under Wine")
    def test_second_signal_ends_at_once(self):
        # Standard error is a full pipe: once the first signal has cancelled
        # the run, zaunzip waits for ever to say so. A second signal ends it.
        r, w = os.pipe()
        try:
            os.set_blocking(w, False)
            try:
                while True:
                    os.write(w, b"x" * 4096)
            except BlockingIOError:
                pass
            try:
                while True:
                    os.write(w, b"x")
            except BlockingIOError:
                pass
            os.set_blocking(w, True)
            out = os.path.join(self.tmp, "out")
            p = self.start_mid_entry(out, w)
            p.send_signal(signal.SIGINT)
            while any(e.startswith("~za") for e in os.listdir(out)) and p.poll() is None:
                pass
            self.assertIsNone(p.poll(), "ended by the first signal")
            p.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait(timeout=HANG_GUARD), -signal.SIGTERM)
            self.assertEqual(os.listdir(out), ["big.bin"])
        finally:
            os.close(r)
            os.close(w)

    def test_paths_outside_the_ansi_code_page(self):
        """Archive and folder names that no 8-bit code page holds arrive intact."""
        path = os.path.join(self.tmp, "архив-你好.zip")
        shutil.copy(self.zip, path)
        dest = os.path.join(self.tmp, "出力-ü")
        rc, _, err = run("-q", "-d", dest, path)
        self.assertEqual(rc, 0, err)
        for name, data in self.files.items():
            with open(os.path.join(dest, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_paths_longer_than_259_characters(self):
        deep = "/".join(c * 90 for c in "defg") + "/long.txt"
        path = os.path.join(self.tmp, "deep.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr(deep, b"deep down")
        dest = os.path.join(self.tmp, "out")
        self.assertGreater(len(os.path.join(dest, deep)), 260)
        rc, _, err = run("-q", "-d", dest, path)
        self.assertEqual(rc, 0, err)
        with open(os.path.join(dest, deep), "rb") as f:
            self.assertEqual(f.read(), b"deep down")
        rc, out, err = run("-t", path)
        self.assertEqual(rc, 0, out + err)

    def test_a_name_with_a_nul_is_shown_escaped_and_refused(self):
        """Hostile names neither drive the terminal (escape sequences) nor cut
        a report short (a NUL); an entry whose name holds a NUL is refused."""
        path = os.path.join(self.tmp, "ctl.zip")
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("esc\x1b[2Jred.txt", b"x")
            z.writestr("teQst.txt", b"y")
        with open(path, "rb") as f:
            data = f.read().replace(b"teQst.txt", b"te\x00st.txt")
        with open(path, "wb") as f:
            f.write(data)
        rc, out, _ = run("-l", path)
        self.assertEqual(rc, 0)
        self.assertIn("esc^[[2Jred.txt", out)
        self.assertIn("te^@st.txt", out)
        self.assertNotIn("\x1b", out)
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), path)
        self.assertEqual(rc, 1)
        self.assertIn("te^@st.txt", err)
        self.assertIn("Native error: 00019", err)
        self.assertNotIn("\x00", err)
        self.assertFalse(os.path.exists(self.out("te")))

    @unittest.skipUnless(RUNNER and WINE_PREFIX, "Windows program under Wine only")
    def test_windows_destinations(self):
        """-d with a drive path on C: and on Z:, and a relative one."""
        users = os.path.join(WINE_PREFIX, "drive_c", "users", "Public")
        if not os.path.isdir(users):
            users = os.path.join(WINE_PREFIX, "drive_c")
        name = os.path.basename(self.tmp)
        host = os.path.join(users, name)
        win = "C:\\" + os.path.relpath(host, os.path.join(WINE_PREFIX, "drive_c")).replace("/", "\\")
        try:
            for dest, folder in [(win + "\\out", os.path.join(host, "out")),
                                 ("Z:" + self.tmp.replace("/", "\\") + "\\zout",
                                  os.path.join(self.tmp, "zout")),
                                 ("rel\\out", os.path.join(self.tmp, "rel", "out"))]:
                rc, _, err = run("-q", "-d", dest, self.zip, cwd=self.tmp)
                self.assertEqual(rc, 0, err)
                for rel, data in self.files.items():
                    with open(os.path.join(folder, rel), "rb") as f:
                        self.assertEqual(f.read(), data, (dest, rel))
        finally:
            shutil.rmtree(host, ignore_errors=True)


if __name__ == "__main__":
    ZAUNZIP = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
