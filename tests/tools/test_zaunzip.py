#!/usr/bin/env python3
"""End-to-end tests of zaunzip against archives made by Python's zipfile and,
when installed, Info-ZIP zip: listing (table and JSON), extraction options,
masks, exit statuses, passwords and testing.

With ZAUNZIP_RUNNER set (the Wine wrapper of a Windows build), the program is
zaunzip.exe run through it: paths are handed over in the Windows form
(Z:\\tmp\\..., the build machine's root being drive Z:), output lines end in
CR LF, and ZAUNZIP_WINE_PREFIX names the prefix whose drive C: the tests use."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

ZAUNZIP = None
RUNNER = os.environ.get("ZAUNZIP_RUNNER", "")
WINE_PREFIX = os.environ.get("ZAUNZIP_WINE_PREFIX", "")


def native(path):
    """A path of the build machine as the program names it."""
    if RUNNER and os.path.isabs(path):
        return "Z:" + path.replace("/", "\\")
    return path


def run(*args, cwd=None, stdin=subprocess.DEVNULL):
    cmd = [ZAUNZIP, *(native(a) for a in args)]
    if RUNNER:
        cmd.insert(0, RUNNER)
    p = subprocess.run(cmd, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    return p.returncode, out, err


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
        for args, want in cases:
            rc, _, _ = run(*args)
            self.assertEqual(rc, want, args)
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        for opt in ["-l", "--json", "-t", "-d", "-o", "-n", "-j", "-q", "-P", "--stop-on-error",
                    "-x", "--oem", "--ansi"]:
            self.assertIn(opt, out)

    def test_empty_archive(self):
        empty = os.path.join(self.tmp, "empty.zip")
        with zipfile.ZipFile(empty, "w"):
            pass
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), empty)
        self.assertEqual(rc, 0, err)

    def damaged(self):
        """The same archive with the CRC of a.txt broken in both headers."""
        bad = os.path.join(self.tmp, "bad.zip")
        with open(self.zip, "rb") as f:
            data = bytearray(f.read())
        crc = zlib.crc32(self.files["a.txt"]).to_bytes(4, "little")
        wrong = (zlib.crc32(self.files["a.txt"]) ^ 1).to_bytes(4, "little")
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

    def test_control_characters_in_names_are_shown_as_question_marks(self):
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
        self.assertIn("esc?[2Jred.txt", out)
        self.assertIn("te?st.txt", out)
        self.assertNotIn("\x1b", out)
        rc, _, err = run("-q", "-d", os.path.join(self.tmp, "out"), path)
        self.assertEqual(rc, 1)
        self.assertIn("zaunzip: te?st.txt: ", err)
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
