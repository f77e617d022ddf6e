#!/usr/bin/env bash
# Kills every writer that replaces a file (frame bitmaps, fonts and level files
# rewritten in place, the rebuilt package) N times at random moments and prints,
# per format, how often the file was found old, new, neither (other), and how
# often a file was left beside it (stray). Not part of CI: it takes a while.
#
#   scripts/kill-campaign.sh N [BUILD_DIR]     (BUILD_DIR defaults to ./build)
set -euo pipefail
N=${1:?usage: kill-campaign.sh N [BUILD_DIR]}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${2:-$ROOT/build}
CLI=$BUILD/sorvane-cli
[ -x "$CLI" ] || { echo "kill-campaign: build sorvane-cli first ($CLI)" >&2; exit 2; }

exec python3 - "$N" "$CLI" "$ROOT" <<'PY'
import os, random, shutil, signal, struct, subprocess, sys, tempfile, time

n, cli, root = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "examples"))
import make_tbv  # noqa: E402

rng = random.Random(20261216)
scratch = tempfile.mkdtemp(prefix="sorvane-kill-")


def run(args):
    return subprocess.run([cli] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def campaign(name, folder, target, args, expected, restore):
    """folder: where target lies; expected: names that belong in folder."""
    restore()
    times = []
    for _ in range(3):
        restore()
        t = time.monotonic()
        assert run(args) == 0, name + ": an uninterrupted run failed"
        times.append(time.monotonic() - t)
    new = read(target)
    restore()
    old = read(target)
    assert new != old, name + ": the run changes nothing"
    span = max(times)
    counts = dict(old=0, new=0, other=0, stray=0)
    for _ in range(n):
        restore()
        p = subprocess.Popen([cli] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span))
        p.send_signal(signal.SIGKILL)
        p.wait()
        now = read(target)
        counts["old" if now == old else "new" if now == new else "other"] += 1
        extra = sorted(set(os.listdir(folder)) - set(expected))
        if extra:
            counts["stray"] += 1
    # What a kill left is removed by the next run over the same file.
    restore()
    assert run(args) == 0
    left = sorted(set(os.listdir(folder)) - set(expected))
    print("%-4s %5d kills (run %5.1f ms): old %5d  new %5d  other %d  stray %d  left after next run %d"
          % (name, n, span * 1000, counts["old"], counts["new"], counts["other"], counts["stray"], len(left)))
    sys.stdout.flush()


# Frame bitmap: 600 frames of 64 x 64.
d = os.path.join(scratch, "tbb"); os.makedirs(d)
tbb = os.path.join(d, "big.tbb")
subprocess.run([sys.executable, os.path.join(root, "examples", "make_tbb.py"), "--bench", "600", tbb], check=True)
tbb_old = read(tbb)
work = os.path.join(scratch, "tbb-work")
assert run(["extract", "--workdir", work, tbb]) == 0
campaign("TBB", d, tbb, ["insert", "--workdir", work, os.path.join(work, "result.log")], ["big.tbb"],
         lambda: write(tbb, tbb_old))

# Font: the example font and palette.
d = os.path.join(scratch, "tbf"); os.makedirs(d)
tbf = os.path.join(d, "sample.tbf")
shutil.copy(os.path.join(root, "examples", "sample.tbf"), tbf)
tbf_old = read(tbf)
work = os.path.join(scratch, "tbf-work")
assert run(["extract", "--workdir", work, "--palette", os.path.join(root, "examples", "sample.act"), tbf]) == 0
sheet = [l for l in open(os.path.join(work, "result.log"), "rb").read().split(b"\r\n") if l.startswith(b"#Target")][0]
sheet = sheet[len(b"#Target: "):].decode()
img = bytearray(read(sheet))
off = struct.unpack_from("<I", img, 10)[0]
for i in range(off, len(img), 7):
    img[i] = (img[i] + 1) & 0xFF  # an edit, so the new font differs
write(sheet, bytes(img))
campaign("TBF", d, tbf, ["insert", "--workdir", work, os.path.join(work, "result.log")], ["sample.tbf"],
         lambda: write(tbf, tbf_old))

# Level: 4 MiB with 5,000 texts.
d = os.path.join(scratch, "lev"); os.makedirs(d)
lev = os.path.join(d, "big.lev")
lev_old = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 64
lines = [b"#Format: LEV", b"#Source: " + lev.encode()]
for i in range(5000):
    lines.append(b"txh %08X %04X " % (i * 800, 10) + b"text %d" % i)
log = os.path.join(scratch, "lev.log")
write(log, b"\r\n".join(lines) + b"\r\n")
campaign("LEV", d, lev, ["insert", "--workdir", os.path.join(scratch, "lev-work"), log], ["big.lev"],
         lambda: write(lev, lev_old))

# Rebuilt package: 200 members of 64 KiB; an older rebuild lies at the name.
d = os.path.join(scratch, "tbv"); os.makedirs(d)
tbv = os.path.join(d, "big.tbv")
write(tbv, make_tbv.build([("M%d.DAT" % i, bytes([i & 0xFF]) * (65536 + i)) for i in range(200)]))
work = os.path.join(scratch, "tbv-work")
assert run(["extract", "--workdir", work, tbv]) == 0
write(os.path.join(work, "DAT", "big_M7.DAT"), b"edited" * 1000)
out = os.path.join(work, "big.tbv")
campaign("TBV", work, out, ["insert", "--workdir", work, os.path.join(work, "result.log")],
         ["big.tbv", "DAT", "result.log"], lambda: write(out, b"an older rebuild"))

shutil.rmtree(scratch)
PY
