#!/usr/bin/env python3
"""Real-window tests of dvk-updater.exe under Wine (run inside xvfb-run).

A fresh Wine prefix in the work folder; the installed 4.11 page in
C:\\ProgramData\\Dravelkin\\source\\html\\ (Wine's ALLUSERSPROFILE) or in the
legacy folder below the Windows drive; res\\gsm.zip beside the program. The
driver (dvk-driver.exe) clicks "Обновить" where the window shows it, opens
the menu part way through the update, answers the boxes, and takes
screenshots; then the installed files are compared byte for byte with the
update's content. Scenarios: the default route, the Windows XP route, the
target program not found, one damaged entry (ignored: nothing changes),
one entry under another password (the password dialog, cancelled: nothing
changes), and the window closed during the update (nothing changes).
Screenshots and the driver's logs stay in --shots/<scenario>/.

With --qt-layout (the folder the Qt build's layout test writes), the main
window, the About window and the password dialog are compared with the Qt
windows at the same DPI: the same texts, and every control's rectangle within
TOLERANCE pixels. The pictures of both and the comparison go to
--shots/compare/."""
import argparse
import json
import struct
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib

PASSWORD = "Qm7RvKt2LwXe9HbYc4NaJf6UsDp3ZgTi8o"
SUCCESS = "Обновление успешно. Работу программы можно завершить..."
NOT_FOUND = "Программа \"Дравелкин-Медиа\" не найдена..."
FAILURE_TAIL = ". File processing error, possibly disk is full"
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE = 1, 2, 3, 4, 5
DEFAULT_TARGET = ("ProgramData", "Dravelkin", "source", "html")
LEGACY_TARGET = ("Documents and Settings", "All Users", "Application Data", "Dravelkin",
                 "source", "html")

TOLERANCE = 4  # pixels, at 96 dpi

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, wine, prefix):
        self.wine = wine
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="ru_RU.UTF-8",
                        LC_ALL="ru_RU.UTF-8")
        self.env.pop("ALLUSERSPROFILE", None)
        self.prefix = prefix

    def run(self, args, cwd=None):
        # Wine's background processes keep inherited pipes open: no pipes.
        return subprocess.run([self.wine] + args, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def stop(self):
        server = os.path.join(os.path.dirname(self.wine), "wineserver")
        if os.path.exists(server):
            subprocess.run([server, "-k"], env=self.env)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)


def make_content(source, folder):
    """The sample update with a media folder large enough that the progress
    bar is seen part way."""
    shutil.copytree(os.path.join(source, "update"), folder)
    rnd = random.Random(4)
    pages = os.path.join(folder, "media", "pages")
    video = os.path.join(folder, "media", "video")
    os.makedirs(pages)
    os.makedirs(video)
    for i in range(1, 601):
        with open(os.path.join(pages, "page%03d.htm" % i), "w", encoding="utf-8") as f:
            f.write("<html><body><p>Страница %d</p></body></html>\n" % i)
    for i in range(1, 17):
        with open(os.path.join(video, "clip%02d.bin" % i), "wb") as f:
            f.write(rnd.randbytes(1 << 20))


def zip_folder(folder, archive, password):
    subprocess.run(["zip", "-q", "-r", "-X", "-P", password, os.path.abspath(archive), "."],
                   cwd=folder, check=True)


def damage_entry(archive, name):
    """Flips a byte in the middle of one entry's data."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "r+b") as f:
        f.seek(info.header_offset + 26)
        n, m = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
        at = info.header_offset + 30 + n + m + info.compress_size // 2
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x5A]))


def tree(folder):
    """Relative path -> bytes of every file below folder."""
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def drive(wine, args, run_dir, shots, steps):
    os.makedirs(shots, exist_ok=True)
    log = os.path.join(shots, "driver.log")
    if os.path.exists(log):
        os.remove(log)
    rc = wine.run([args.driver, windows_path(args.updater), windows_path(log),
                   windows_path(shots)] + steps, cwd=run_dir)
    records = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
    for r in records:
        if "fail" in r:
            print("driver: " + r["fail"])
        if "screenshot" in r:
            print("screenshot: " + r["screenshot"][2:].replace("\\", "/"))
    check(rc == 0 and any(r.get("done") for r in records), "the driver ran every step")
    return records


def read_png(path):
    """(width, height, rows of RGB bytes) of a PNG the driver wrote (8-bit
    RGB, no filters)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            w, h = struct.unpack(">II", chunk[:8])
        elif kind == b"IDAT":
            idat += chunk
    raw = zlib.decompress(idat)
    stride = w * 3 + 1
    return w, h, [raw[y * stride + 1:(y + 1) * stride] for y in range(h)]


def link_look(shot, geo):
    """The link's colour ("blue", "red", "purple") and whether it is
    underlined, from the About window's screenshot."""
    link = control(geo, "dravelkin.example")
    x0 = geo["origin"][0] - geo["frame"][0] + link["rect"][0]
    y0 = geo["origin"][1] - geo["frame"][1] + link["rect"][1]
    _, _, rows = read_png(shot)
    kinds = {"blue": lambda r, g, b: b > 150 and r < 110 and g < 110,
             "red": lambda r, g, b: r > 150 and g < 110 and b < 110,
             "purple": lambda r, g, b: 70 < r < 200 and 70 < b < 200 and g < 90 and
             abs(r - b) < 60}
    counts = dict.fromkeys(kinds, 0)
    row_counts = []
    xs = []
    for y in range(y0, y0 + link["rect"][3]):
        row = rows[y]
        n = 0
        for x in range(x0, x0 + link["rect"][2]):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            for k, test in kinds.items():
                if test(r, g, b):
                    counts[k] += 1
                    n += 1
                    xs.append(x)
        row_counts.append(n)
    colour = max(counts, key=counts.get) if max(counts.values()) > 0 else None
    width = max(xs) - min(xs) + 1 if xs else 0
    underlined = width > 0 and max(row_counts) >= 0.8 * width
    return colour, underlined


def boxes(records):
    return [r for r in records if "box" in r]


def geometry(records, name):
    for r in records:
        if r.get("geometry") == name:
            return r
    return None


def control(geo, text):
    for c in geo["controls"] if geo else []:
        if c["text"] == text:
            return c
    return None


def windows_control(geo, qt):
    """The Windows control that shows the Qt control qt."""
    by_class = {"progress": "msctls_progress32", "edit": "Edit"}
    for c in geo["controls"]:
        if not c["visible"]:
            continue
        if qt["kind"] in by_class:
            if c["class"] == by_class[qt["kind"]]:
                return c
        elif qt["kind"] == "picture":
            if c["class"] == "Static" and c["text"] == "":
                return c
        elif c["text"] == qt["text"]:
            return c
    return None


def compare_with_qt(qt_dir, shots, windows):
    """windows: name -> (geometry, screenshot). Compares each with the Qt
    window of that name."""
    with open(os.path.join(qt_dir, "layout.json"), encoding="utf-8") as f:
        layout = json.load(f)
    out = os.path.join(shots, "compare")
    os.makedirs(out, exist_ok=True)
    report = []
    for name, (geo, shot) in windows.items():
        qt = layout[name]
        shutil.copy(os.path.join(qt_dir, name + ".png"), os.path.join(out, name + "-qt.png"))
        if shot and os.path.exists(shot):
            shutil.copy(shot, os.path.join(out, name + "-windows.png"))
        print("screenshot: " + os.path.join(out, name + "-qt.png"))
        print("screenshot: " + os.path.join(out, name + "-windows.png"))
        if geo is None:
            check(False, "%s: the Windows window was seen" % name)
            continue
        check(geo["caption"] == qt["caption"], "%s: the same caption %r" % (name, qt["caption"]))
        check(all(abs(a - b) <= TOLERANCE for a, b in zip(geo["client"], qt["client"])),
              "%s: client area %s, Qt %s" % (name, geo["client"], qt["client"]))
        for q in qt["controls"]:
            if q["kind"] == "label" and not q["text"]:
                continue  # the status line, empty before the update
            w = windows_control(geo, q)
            what = "%s: %s %r" % (name, q["name"] or q["kind"], q["text"])
            if w is None:
                check(False, what + ": shown with the same text")
                continue
            diff = max(abs(a - b) for a, b in zip(w["rect"], q["rect"]))
            if q["kind"] == "label":
                # A label sized to its text is as wide as the system measures
                # the text: the two font renderers' rounding may differ by a
                # few per cent; its corner and height must agree.
                width = abs(w["rect"][2] - q["rect"][2])
                diff = max(max(abs(a - b) for a, b in zip(w["rect"][:2] + w["rect"][3:],
                                                           q["rect"][:2] + q["rect"][3:])),
                           width if width > 0.05 * q["rect"][2] else 0)
            report.append("%-10s %-14s %-40s qt %-20s windows %-20s %d" % (
                name, q["name"] or q["kind"], q["text"][:40], q["rect"], w["rect"], diff))
            check(diff <= TOLERANCE, "%s at %s, Qt %s" % (what, w["rect"], q["rect"]))
    with open(os.path.join(out, "report.txt"), "w", encoding="utf-8") as f:
        f.write("window     control        text                                     "
                "rectangles (left, top, width, height in the client area) and the largest "
                "difference\n")
        f.write("\n".join(report) + "\n")


def main():
    ap = argparse.ArgumentParser()
    for a in ("wine", "updater", "driver", "work", "shots", "content"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--qt-layout", default="")
    args = ap.parse_args()
    for a in ("updater", "driver", "work", "shots", "content"):
        setattr(args, a, os.path.abspath(getattr(args, a)))

    shutil.rmtree(args.work, ignore_errors=True)
    shutil.rmtree(args.shots, ignore_errors=True)
    os.makedirs(args.work)
    wine = Wine(args.wine, os.path.join(args.work, "prefix"))
    wine.run(["wineboot", "-i"])
    # Wine draws the windows' frames and title bars itself (there is no
    # window manager on the virtual screen), so the screenshots show them.
    wine.run(["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated", "/d", "N",
              "/f"])

    content = os.path.join(args.work, "content")
    make_content(args.content, content)
    expected = tree(content)
    archives = os.path.join(args.work, "archives")
    os.makedirs(archives)
    good = os.path.join(archives, "good.zip")
    zip_folder(content, good, PASSWORD)
    damaged = os.path.join(archives, "damaged.zip")
    shutil.copy(good, damaged)
    damage_entry(damaged, "media/video/clip05.bin")
    other = os.path.join(archives, "other-password.zip")
    shutil.copy(good, other)
    extra = os.path.join(args.work, "extra")
    os.makedirs(extra)
    with open(os.path.join(extra, "zz-extra.htm"), "w", encoding="utf-8") as f:
        f.write("<p>another password</p>\n")
    subprocess.run(["zip", "-q", "-X", "-P", "not-the-password", os.path.abspath(other),
                    "zz-extra.htm"], cwd=extra, check=True)
    entries = len([n for n in zipfile.ZipFile(good).namelist() if not n.endswith("/")])

    run_dir = os.path.join(args.work, "run")
    installed = os.path.join(args.content, "installed", "aboutdvk.htm")
    with open(installed, "rb") as f:
        page_411 = f.read()
    targets = {"default": wine.drive_c(*DEFAULT_TARGET), "legacy": wine.drive_c(*LEGACY_TARGET)}

    def prepare(archive, install_at):
        shutil.rmtree(run_dir, ignore_errors=True)
        os.makedirs(os.path.join(run_dir, "res"))
        shutil.copy(archive, os.path.join(run_dir, "res", "gsm.zip"))
        for name, text in (("Инструкция по установке.txt", "install.txt"),
                           ("перечень_изменений.txt", "changes.txt")):
            shutil.copy(os.path.join(args.content, text), os.path.join(run_dir, "res", name))
        for t in targets.values():
            shutil.rmtree(os.path.dirname(t), ignore_errors=True)
        if install_at:
            os.makedirs(targets[install_at])
            shutil.copy(installed, os.path.join(targets[install_at], "aboutdvk.htm"))

    def unchanged(where, what):
        check(tree(targets[where]) == {"aboutdvk.htm": page_411},
              what + ": the installation is unchanged (only the 4.11 page)")
        check(not os.path.exists(targets[where] + "~update"), what + ": no staging folder is left")

    # 1. The default route: the update with its progress, the menu opened part way.
    print("== default route")
    prepare(good, "default")
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "default"), [
        "start", "shot", "1-before", "geometry", "main",
        "click", "Обновить", "waitprogress", "40", "menu", "0", "shotscreen", "2-during",
        "progress", "menuclose",
        "waitbox", "shotbox", "3-message", "answer", str(IDOK),
        "waitfinished", "shot", "4-after", "geometry", "finished",
        "menu", "1", "menuitem", "1", "about", "shotabout", "5-about",
        "link", "move", "shotabout", "6-link-hover", "link", "down", "shotabout",
        "7-link-pressed", "link", "leave", "shotabout", "8-link-dragged-off", "link", "upoff",
        "shotabout", "9-link-released-off", "link", "move", "link", "click", "shotabout",
        "10-link-clicked", "exit"])
    progress = [r["progress"] for r in recs if "progress" in r]
    check(bool(progress) and 40 <= progress[0] < 100,
          "part way through the update the menu opens and the bar shows %s %%" % progress)
    b = boxes(recs)
    check(len(b) == 1 and b[0]["texts"] == [SUCCESS], "the success message: %s" % b)
    check(b and b[0]["box"] == "dvk-updater", "the box is captioned with the program's title")
    check(tree(targets["default"]) == expected,
          "every file of the update is installed, byte for byte")
    check(not os.path.exists(targets["default"] + "~update"), "no staging folder is left")
    fin = geometry(recs, "finished")
    exit_button = control(fin, "Выход")
    check(exit_button is not None and exit_button["rect"][0] == 8 and
          exit_button["rect"][2] == 217 + 105 + 7 and exit_button["enabled"],
          "the Exit button covers the button row: %s" % (exit_button and exit_button["rect"]))
    update_button = [c for c in fin["controls"] if c["text"] == "Обновить"] if fin else []
    check(bool(update_button) and not update_button[0]["visible"], "the Update button is hidden")
    check(geometry(recs, "about") is not None, "the About window opens from the menu")
    about = geometry(recs, "about")
    shots = os.path.join(args.shots, "default")
    for shot, look in (("5-about", ("blue", False)), ("6-link-hover", ("blue", True)),
                       ("7-link-pressed", ("red", True)), ("8-link-dragged-off", ("red", False)),
                       ("9-link-released-off", ("purple", False)),
                       ("10-link-clicked", ("red", True))):
        path = os.path.join(shots, shot + ".png")
        seen = link_look(path, about) if about and os.path.exists(path) else None
        check(seen == look, "the link in %s: %s, underlined %s (seen %s)" % (shot, *look, seen))
    check(any(r.get("exit") == 0 for r in recs), "Выход ends the program")
    compared = {"main": (geometry(recs, "main"), os.path.join(shots, "1-before.png")),
                "about": (about, os.path.join(shots, "5-about.png"))}

    # 2. The Windows XP route: the legacy folder below the Windows drive.
    print("== Windows XP route")
    prepare(good, "legacy")
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "legacy"), [
        "start", "click", "Windows XP", "shot", "1-before", "click", "Обновить",
        "waitbox", "shotbox", "2-message", "answer", str(IDOK), "waitfinished", "shot",
        "3-after", "exit"])
    b = boxes(recs)
    check(len(b) == 1 and b[0]["texts"] == [SUCCESS], "the success message: %s" % b)
    check(tree(targets["legacy"]) == expected,
          "every file is installed in the legacy folder, byte for byte")
    check(not os.path.exists(targets["default"]), "nothing is written on the default route")

    # 3. The target program is not there.
    print("== not found")
    prepare(good, None)
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "not-found"), [
        "start", "click", "Обновить", "waitbox", "shotbox", "1-message", "answer", str(IDOK),
        "waitfinished", "shot", "2-after", "geometry", "finished", "exit"])
    b = boxes(recs)
    check(len(b) == 1 and b[0]["texts"] == [NOT_FOUND], "the not-found message: %s" % b)
    check(not os.path.exists(targets["default"]), "nothing is created")
    fin = geometry(recs, "finished")
    radio = control(fin, "Путь по умолчанию (рекомендуется)")
    check(radio is not None and radio["enabled"], "the path choice stays enabled")
    with open(os.path.join(run_dir, "res", "gsm.zip"), "rb") as f, open(good, "rb") as g:
        check(f.read() == g.read(), "the archive is untouched")

    # 4. One damaged entry, ignored: nothing changes.
    print("== one damaged entry")
    prepare(damaged, "default")
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "damaged-entry"), [
        "start", "click", "Обновить", "waitbox", "shotbox", "1-failure", "answer",
        str(IDIGNORE), "waitbox", "shotbox", "2-message", "answer", str(IDOK), "waitfinished",
        "shot", "3-after", "exit"])
    b = boxes(recs)
    check(len(b) == 2 and b[0]["texts"] and b[0]["texts"][0].endswith(FAILURE_TAIL) and
          "Native error: 00008" in b[0]["texts"][0] and
          sorted(b[0]["buttons"]) == [IDABORT, IDRETRY, IDIGNORE],
          "the failure box with Abort, Retry and Ignore: %s" % b[:1])
    check(len(b) == 2 and b[1]["texts"] and
          b[1]["texts"][0].startswith("Обновление не выполнено: не извлечено файлов: 1 из %d."
                                      % entries),
          "the incomplete update is reported: %s" % b[1:])
    unchanged("default", "damaged entry")

    # 5. One entry under another password: the password dialog, cancelled.
    print("== another password")
    prepare(other, "default")
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "password"), [
        "start", "click", "Обновить", "waitbox", "shotbox", "1-password", "boxgeometry",
        "password", "answer", str(IDCANCEL), "waitbox", "shotbox", "2-message", "answer",
        str(IDOK), "waitfinished", "exit"])
    b = boxes(recs)
    check(len(b) == 2 and b[0]["box"] == "Password for \"zz-extra.htm\"" and
          "Enter password: " in [t for t in b[0]["texts"]] + [t + " " for t in b[0]["texts"]],
          "the password dialog: %s" % b[:1])
    pw = geometry(recs, "password")
    check(pw is not None and sorted(c["id"] for c in pw["controls"]) == [1, 2, 100, 101],
          "the password dialog has its prompt, edit box, OK and Cancel")
    check(len(b) == 2 and b[1]["texts"] and b[1]["texts"][0].startswith(
        "Обновление не выполнено: не извлечено файлов: 1 из %d." % (entries + 1)),
          "the skipped entry is reported: %s" % b[1:])
    unchanged("default", "another password")

    # 6. The window closed during the update: the update stops, nothing changes.
    print("== closed during the update")
    prepare(good, "default")
    recs = drive(wine, args, run_dir, os.path.join(args.shots, "closed"), [
        "start", "click", "Обновить", "waitprogress", "20", "close", "waitbox", "shotbox",
        "1-message", "answer", str(IDOK), "waitexit"])
    b = boxes(recs)
    check(len(b) == 1 and b[0]["texts"] == ["Обновление прервано. Ничего не изменено..."],
          "the stopped update is reported: %s" % b)
    check(any(r.get("exit") == 0 for r in recs), "the program ends after the box")
    unchanged("default", "closed during the update")
    compared["password"] = (pw, os.path.join(args.shots, "password", "1-password.png"))

    if args.qt_layout and os.path.exists(os.path.join(args.qt_layout, "layout.json")):
        print("== the windows beside the Qt windows")
        compare_with_qt(args.qt_layout, args.shots, compared)
    elif args.qt_layout:
        check(False, "the Qt layout is in " + args.qt_layout)

    wine.stop()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed; screenshots below " + args.shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
