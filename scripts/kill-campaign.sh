#!/usr/bin/env bash
# Kills every writer that replaces a file (frame bitmaps, fonts and level files
# rewritten in place, the rebuilt package) N times and prints, per format, how
# often the file was found old, new, cut (neither), and how often a file was
# left behind (stray) in the file's folder, the working folder or $TMPDIR.
# Every frame, glyph and text is edited first, so every run rewrites. Half the
# kills land anywhere in a run, half in its last tenth (around the commit),
# timed by the median of three whole runs. After each kill every process the
# run left (the campaign adopts orphans as a child subreaper) is waited for
# before the files are looked at. Not part of CI: it takes a while.
#
#   scripts/kill-campaign.sh N [BUILD_DIR]     (BUILD_DIR defaults to ./build)
set -euo pipefail
N=${1:?usage: kill-campaign.sh N [BUILD_DIR]}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${2:-$ROOT/build}
CLI=$BUILD/sorvane-cli
[ -x "$CLI" ] || { echo "kill-campaign: build sorvane-cli first ($CLI)" >&2; exit 2; }

exec python3 - "$N" "$CLI" "$ROOT" <<'PY'
import ctypes, os, random, shutil, signal, statistics, struct, subprocess, sys, tempfile, time

n, cli, root = int(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(root, "examples"))
import make_tbv  # noqa: E402

# Processes a killed run leaves (one finishing its commit) become our children,
# so that reap_all can wait for them.
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("kill-campaign: cannot become a child subreaper: " + os.strerror(ctypes.get_errno()))


def reap_all():
    """Waits until no child (adopted ones included) is left."""
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return
        except InterruptedError:
            continue


rng = random.Random(20261216)
scratch = tempfile.mkdtemp(prefix="sorvane-kill-")
# The runs' own $TMPDIR, watched for leftovers like the folders.
tmpdir = os.path.join(scratch, "tmp")
os.makedirs(tmpdir)
env = dict(os.environ, TMPDIR=tmpdir)


def run(args):
    return subprocess.run([cli] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env).returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tree(folder):
    """Every name under folder, as paths relative to it."""
    names = set()
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            names.add(os.path.relpath(os.path.join(base, name), folder))
    return names


def edit_bmp(path, step):
    """Changes every step-th pixel byte of a BMP, keeping its headers."""
    img = bytearray(read(path))
    off = struct.unpack_from("<I", img, 10)[0]
    for i in range(off, len(img), step):
        img[i] = (img[i] + 1) & 0xFF
    write(path, bytes(img))


def campaign(name, folders, target, args, restore):
    """folders: where the run may leave files (the target's, the working one)."""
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
    expected = {f: tree(f) for f in folders + [tmpdir]}
    span = statistics.median(times)
    counts = dict(old=0, new=0, cut=0, stray=0)
    late = 0
    for k in range(n):
        restore()
        p = subprocess.Popen([cli] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        # Odd kills: in the last tenth of a typical run, where the new file
        # is finished and renamed; even ones: anywhere in it.
        if k % 2:
            moment = rng.uniform(0.9 * span, 1.1 * span)
            late += 1
        else:
            moment = rng.uniform(0, span)
        time.sleep(moment)
        p.send_signal(signal.SIGKILL)
        p.wait()
        reap_all()
        now = read(target)
        counts["old" if now == old else "new" if now == new else "cut"] += 1
        stray = [os.path.join(f, e) for f in expected for e in sorted(tree(f) - expected[f])]
        if stray:
            counts["stray"] += 1
            print("  %s kill %d at %.1f ms left %s" % (name, k, moment * 1000, ", ".join(stray)))
            # The next run over the same file removes what a kill just before
            # its rename left; anything else is taken away here.
            restore()
            run(args)
            for path in [os.path.join(f, e) for f in expected for e in sorted(tree(f) - expected[f])]:
                if os.path.isdir(path):
                    shutil.rmtree(path)
                elif os.path.lexists(path):
                    os.remove(path)
        if (k + 1) % 100 == 0 and k + 1 < n:
            print("  %s after %d kills: old %d  new %d  cut %d  stray %d"
                  % (name, k + 1, counts["old"], counts["new"], counts["cut"], counts["stray"]))
            sys.stdout.flush()
    restore()
    assert run(args) == 0
    left = sum(len(tree(f) - expected[f]) for f in expected)
    print("%-4s %5d kills (%d late; run median %6.1f ms): old %5d  new %5d  cut %d  stray %d  left after next run %d"
          % (name, n, late, span * 1000, counts["old"], counts["new"], counts["cut"], counts["stray"], left))
    sys.stdout.flush()
    return counts


totals = dict(old=0, new=0, cut=0, stray=0)

def add(counts):
    for key in totals:
        totals[key] += counts[key]


# Frame bitmap: 600 frames of 64 x 64, every frame edited.
d = os.path.join(scratch, "tbb"); os.makedirs(d)
tbb = os.path.join(d, "big.tbb")
subprocess.run([sys.executable, os.path.join(root, "examples", "make_tbb.py"), "--bench", "600", tbb], check=True)
tbb_old = read(tbb)
work = os.path.join(scratch, "tbb-work")
assert run(["extract", "--workdir", work, tbb]) == 0
frames = [os.path.join(work, "big.tbb", f) for f in os.listdir(os.path.join(work, "big.tbb")) if f.endswith(".bmp")]
assert len(frames) == 600, len(frames)
for frame in frames:
    edit_bmp(frame, 5)
add(campaign("TBB", [d, work], tbb, ["insert", "--workdir", work, os.path.join(work, "result.log")],
             lambda: write(tbb, tbb_old)))

# Font: the example font and palette, every glyph band of the sheet edited.
d = os.path.join(scratch, "tbf"); os.makedirs(d)
tbf = os.path.join(d, "sample.tbf")
shutil.copy(os.path.join(root, "examples", "sample.tbf"), tbf)
tbf_old = read(tbf)
work = os.path.join(scratch, "tbf-work")
assert run(["extract", "--workdir", work, "--palette", os.path.join(root, "examples", "sample.act"), tbf]) == 0
sheet = [l for l in open(os.path.join(work, "result.log"), "rb").read().split(b"\r\n") if l.startswith(b"#Target")][0]
sheet = sheet[len(b"#Target: "):].decode()
edit_bmp(sheet, 7)
add(campaign("TBF", [d, work], tbf, ["insert", "--workdir", work, os.path.join(work, "result.log")],
             lambda: write(tbf, tbf_old)))

# Level: 4 MiB with 5,000 texts, each different from the bytes it replaces.
d = os.path.join(scratch, "lev"); os.makedirs(d)
lev = os.path.join(d, "big.lev")
lev_old = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 64
lines = [b"#Format: LEV", b"#Source: " + lev.encode()]
for i in range(5000):
    lines.append(b"txh %08X %04X " % (i * 800, 10) + b"text %d" % i)
log = os.path.join(scratch, "lev.log")
write(log, b"\r\n".join(lines) + b"\r\n")
work = os.path.join(scratch, "lev-work")
os.makedirs(work)
add(campaign("LEV", [d, work], lev, ["insert", "--workdir", work, log], lambda: write(lev, lev_old)))

# Rebuilt package: 200 members of 64 KiB, every member edited; an older
# rebuild lies at the name.
d = os.path.join(scratch, "tbv"); os.makedirs(d)
tbv = os.path.join(d, "big.tbv")
write(tbv, make_tbv.build([("M%d.DAT" % i, bytes([i & 0xFF]) * (65536 + i)) for i in range(200)]))
work = os.path.join(scratch, "tbv-work")
assert run(["extract", "--workdir", work, tbv]) == 0
for i in range(200):
    write(os.path.join(work, "DAT", "big_M%d.DAT" % i), b"edited %d " % i * 1000)
out = os.path.join(work, "big.tbv")
add(campaign("TBV", [d, work], out, ["insert", "--workdir", work, os.path.join(work, "result.log")],
             lambda: write(out, b"an older rebuild")))

print("all  %5d kills: old %d  new %d  cut %d  stray %d" % (4 * n, totals["old"], totals["new"], totals["cut"],
                                                          totals["stray"]))
shutil.rmtree(scratch)
sys.exit(1 if totals["cut"] or totals["stray"] else 0)
PY
