"""The goal rows of bench/tree_copy.sh: the program against its peers on the
same trees in one run, runs alternating, a fresh target each run, the page
cache warm. Prints one table row per goal.

usage: tree_copy.py WORK NATIVE_EXE FLOOR_COPY [WINDOWS_BUILD RUN_WINE]
environment: BENCH_COUNTS (2000 20000 100000: the sizes of the small-file
trees), BENCH_SMALL_FILES (20000: the tree of the expanded rows and of
the /ROLLBACK rows), BENCH_ROLLBACK_ROUNDS (9: the rounds of the /ROLLBACK
rows),
BENCH_LARGE_MIB (64, eight files), BENCH_ROUNDS (5), BENCH_WINE_FILES
(20000), BENCH_WINE_ROUNDS (2), BENCH_NATIVE (1; 0 leaves the native rows
out), BENCH_CPUS (0-3: the four processors of the rows with copies made
ahead)
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

work, native, floor_copy = sys.argv[1], sys.argv[2], sys.argv[3]
windows_build = sys.argv[4] if len(sys.argv) > 5 else None
run_wine = sys.argv[5] if len(sys.argv) > 5 else None
counts = [int(n) for n in os.environ.get("BENCH_COUNTS", "2000 20000 100000").split()]
small_files = int(os.environ.get("BENCH_SMALL_FILES", "20000"))
large_mib = int(os.environ.get("BENCH_LARGE_MIB", "64"))
rounds = int(os.environ.get("BENCH_ROUNDS", "5"))
# The /ROLLBACK rows move by a tenth from one run to the next: more rounds.
rollback_rounds = int(os.environ.get("BENCH_ROLLBACK_ROUNDS", "9"))
wine_files = int(os.environ.get("BENCH_WINE_FILES", "20000"))
wine_rounds = int(os.environ.get("BENCH_WINE_ROUNDS", "2"))
cpus = os.environ.get("BENCH_CPUS", "0-3")
tick = os.sysconf("SC_CLK_TCK")


WORDS = [w.encode() for w in (
    "update terminal package settings script task delimiter segment window system directory file copy "
    "expand header value section key install replace keep merge stage commit 0 1 2 10 255 = [ ] ; \r\n"
).split(" ")]


def text_like(rng, size):
    """Words, numbers and line breaks, as settings, scripts and INI files
    hold: compresses about 3:1."""
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + b" "
    return bytes(out[:size])


def binary_like(rng, size):
    """Runs of zeros, small tables and random bytes, as executables and
    libraries hold."""
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(3)
        n = rng.randint(16, 512)
        out += bytes(n) if kind == 0 else bytes(range(n % 256)) if kind == 1 else rng.randbytes(n)
    return bytes(out[:size])


def make_small(root, count):
    """count files of 1 to 16 KiB in directories of 50: two in three text-like,
    the rest binary-like, as an update's trees mix them."""
    rng = random.Random(1)
    for i in range(count):
        directory = os.path.join(root, "d%04d" % (i // 50))
        os.makedirs(directory, exist_ok=True)
        size = rng.randint(1024, 16384)
        data = binary_like(rng, size) if i % 3 == 2 else text_like(rng, size)
        with open(os.path.join(directory, "f%06d.dat" % i), "wb") as out:
            out.write(data)


def make_large(root, mib):
    os.makedirs(root, exist_ok=True)
    for i in range(8):
        with open(os.path.join(root, "big%d.bin" % i), "wb") as out:
            for _ in range(mib):
                out.write(os.urandom(1 << 20))


def compressed_copy(plain, packed):
    """The tree with every file stored compressed (name ending in '_')."""
    shutil.copytree(plain, packed)
    files = [os.path.join(d, f) for d, _, names in os.walk(packed) for f in names]
    procs = [subprocess.Popen(["mscompress"] + files[i::8]) for i in range(8)]
    for p in procs:
        if p.wait() != 0:
            sys.exit("mscompress failed")
    for f in files:
        os.remove(f)


def thread_ticks(pid):
    """utime + stime of each live thread of pid, in clock ticks."""
    ticks = {}
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[int(tid)] = int(fields[11]) + int(fields[12])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return ticks


def run(argv, env=None, sample=False):
    """wall, user, sys, peak KiB, and the main thread's CPU seconds. The
    program runs under /usr/bin/time, whose small process is what it is
    started from, so that its peak memory is its own."""
    env = dict(os.environ, **(env or {}))
    rss_file = os.path.join(work, "rss")
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)])
    program, main = None, 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        if sample:
            if program is None:
                try:
                    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                        program = int(f.read().split()[0])
                except (FileNotFoundError, IndexError, ValueError):
                    pass
            if program is not None:
                main = thread_ticks(program).get(program, main)
        time.sleep(0.002)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with %d" % (argv[5], status))
    with open(rss_file) as f:
        peak = int(f.read().split()[-1])
    return wall, usage.ru_utime, usage.ru_stime, peak, main / tick


def update_for(tree, name):
    """An update whose Kestrune task tree is `tree`, with its package files."""
    update = os.path.join(work, "update-" + name)
    os.makedirs(os.path.join(update, "Kestrune"), exist_ok=True)
    link = os.path.join(update, "Kestrune", "rvt")
    if not os.path.exists(link):
        os.symlink(tree, link)
    return update


def configure(windows, package, target):
    with open(os.path.join(windows, "rvasync.ini"), "w", newline="") as out:
        out.write("[kestrune]\r\nSYSTEM=%s\r\ntask=%s\r\nscript=%s\r\nsettings=%s\r\n"
                  % (package, target, target + "-script", target + "-settings"))


def median(values):
    return statistics.median(values)


def row(what, ours, peer_name, peer, goal, floors=(), files=0):
    """One table row: the program against its peer, the floors' ratios to
    the same peer beside them, µs a file where the row is of files."""
    wall = median([r[0] for r in ours])
    ratio = wall / median([r[0] for r in peer])
    per_file = "%.0f" % (1e6 * wall / files) if files else "-"
    floor_text = "; ".join("%s %.2fx" % (name, median([r[0] for r in runs]) / median([r[0] for r in peer]))
                           for name, runs in floors) or "-"
    print("| %s | %.3f s (user %.2f, sys %.2f) | %s | %s %.3f s | %.2fx | %s | %s |" % (
        what, wall, median([r[1] for r in ours]), median([r[2] for r in ours]), per_file,
        peer_name, median([r[0] for r in peer]), ratio, floor_text, goal), flush=True)


class Native:
    """The program's installation, Windows directory and package, and the
    one target every run writes."""

    def __init__(self):
        self.windows = os.path.join(work, "windows")
        package = os.path.join(work, "package")
        self.system = os.path.join(work, "app")
        for d in (self.windows, package, os.path.join(self.windows, "system32"), os.path.join(self.system, "CODE")):
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(package, "Kestrune.exe"), "wb") as out:
            out.write(b"MZ" + bytes(1000))
        self.target = os.path.join(work, "target")
        self.env = {"WENDRAKE_WINDOWS_DIR": self.windows,
                    "WENDRAKE_WINDOWS_SYSTEM_DIR": os.path.join(self.windows, "system32")}
        self.one_thread = dict(self.env, WENDRAKE_COPY_THREADS="0")
        configure(self.windows, package, self.target)
        self.peak = 0
        self.rollback_peak = 0  # runs under /ROLLBACK hold a record of each file changed
        self.main_cpu = self.worker_cpu = 0.0

    def clear(self):
        shutil.rmtree(self.target, ignore_errors=True)

    def program(self, update, env, taskset=(), options=()):
        result = run(list(taskset) + [native, "/SOURCE", update, "/SYSTEM", self.system] + list(options), env,
                     sample=True)
        if "/ROLLBACK" in options:
            self.rollback_peak = max(self.rollback_peak, result[3])
        else:
            self.peak = max(self.peak, result[3])
        self.main_cpu += result[4]
        self.worker_cpu += result[1] + result[2] - result[4]
        return result


def rounds_of(commands, count=None):
    """commands: (name, prepare, measure) triples; each round runs every one
    in turn, prepare untimed, so the programs alternate, every other round
    in the reverse order, so that none always follows the same one (what a
    run leaves the file system to do, freeing the files it removed, falls on
    the next). Returns the results of each name."""
    results = {name: [] for name, _, _ in commands}
    for round_number in range(rounds if count is None else count):
        for name, prepare, measure in commands if round_number % 2 == 0 else commands[::-1]:
            prepare()
            results[name].append(measure())
    return results


def small_rows(native_setup, count):
    """New files and replaced ones on one thread, and copies made ahead on
    4 cores, against cp -r and the floors, for one tree of `count` files."""
    n = native_setup
    tree = os.path.join(work, "small-%d" % count)
    make_small(tree, count)
    update = update_for(tree, "small-%d" % count)
    on_cpus = ["taskset", "-c", cpus]
    target = n.target
    floor = lambda mode, cores=(): (lambda: run(list(cores) + [floor_copy, mode, tree, target]))
    cp = lambda cores=(), *flags: (lambda: run(list(cores) + ["/bin/cp", "-r"] + list(flags) + [tree, target]))
    populate = lambda: (n.clear(), run(["/bin/cp", "-r", tree, target]))

    new = rounds_of([
        ("ours", n.clear, lambda: n.program(update, n.one_thread)),
        ("cp", n.clear, cp()),
        ("staged", n.clear, floor("staged")),
        ("unnamed", n.clear, floor("unnamed")),
    ])
    row("%d small files, new, one thread" % count, new["ours"], "`cp -r`", new["cp"], "at most 1.10x",
        [("staged loop", new["staged"]), ("unnamed loop", new["unnamed"])], count)
    replaced = rounds_of([
        ("ours", populate, lambda: n.program(update, n.one_thread)),
        ("cp", populate, cp((), "-T")),
        ("staged", populate, floor("staged")),
    ])
    row("%d small files, each replacing one, one thread" % count, replaced["ours"], "`cp -rT` onto them",
        replaced["cp"], "at most 1.25x", [("staged loop", replaced["staged"])], count)
    if count == small_files:
        rollback_rows(n, update, tree, populate)
    ahead = rounds_of([
        ("ours", n.clear, lambda: n.program(update, n.env, on_cpus)),
        ("cp", n.clear, cp(on_cpus)),
        ("threads", n.clear, floor("threads=4", on_cpus)),
    ])
    goal = "at most 0.60x" if count >= 100000 else "at most 0.50x"
    row("%d small files, new, copies made ahead on 4 cores (3 helpers)" % count, ahead["ours"],
        "`cp -r` on the same cores", ahead["cp"], goal, [("four-thread copy", ahead["threads"])], count)
    # The same update run again: every file found unchanged, none written.
    first_run = lambda env, cores=(): (lambda: (n.clear(), run(list(cores) + [native, "/SOURCE", update, "/SYSTEM",
                                                                              n.system], env)))
    again = rounds_of([
        ("one thread", first_run(n.one_thread), lambda: n.program(update, n.one_thread)),
        ("ahead", first_run(n.env, on_cpus), lambda: n.program(update, n.env, on_cpus)),
    ])
    row("%d small files, the same update run again (every file unchanged), one thread" % count, again["one thread"],
        "its first run", new["ours"], "-", [], count)
    row("%d small files, the same update run again, copies made ahead on 4 cores" % count, again["ahead"],
        "its first run", ahead["ours"], "-", [], count)
    cpu = lambda runs: median([r[1] + r[2] for r in runs])
    print("| %d small files, CPU time of copies made ahead against one thread's | %.2f s | - | one thread %.2f s "
          "| %.2fx | - | at most 1.5x |" % (count, cpu(ahead["ours"]), cpu(new["ours"]),
                                           cpu(ahead["ours"]) / cpu(new["ours"])), flush=True)
    shutil.rmtree(tree)


def rollback_rows(native_setup, update, tree, populate):
    """/ROLLBACK against the same run without it, on one thread: every file
    new, then every file replacing one, the files replaced just written (as
    the other rows of replaced files have them) and then on the disk (as an
    installation's files are). Beside the replaced rows, the floor of
    keeping each file as the program does: floor_copy's loop that swaps
    each new file with the one it replaces, the old ones removed at the
    end, against its staged loop that renames each over it; and the staged
    loop keeping each file as a hard link made before its rename."""
    n = native_setup
    synced = lambda: (populate(), os.sync())
    floor = lambda mode: (lambda: run([floor_copy, mode, tree, n.target]))
    for what, prepare, goal, replacing in (("new", n.clear, "at most 1.05x", False),
                                           ("each replacing one", populate, "at most 1.15x", True),
                                           ("each replacing one on the disk", synced, "at most 1.15x", True)):
        commands = [
            ("rollback", prepare, lambda: n.program(update, n.one_thread, options=["/ROLLBACK"])),
            ("plain", prepare, lambda: n.program(update, n.one_thread)),
        ]
        if replacing:
            commands += [("kept", prepare, floor("kept")), ("staged", prepare, floor("staged")),
                         ("swapped", prepare, floor("swapped"))]
        results = rounds_of(commands, rollback_rounds)
        row("%d small files, %s, one thread, /ROLLBACK" % (small_files, what), results["rollback"],
            "the same without /ROLLBACK", results["plain"], goal, (), small_files)
        if replacing:
            row("%d small files, %s: loop keeping each file by a swap (the floor)" % (small_files, what),
                results["swapped"], "the staged loop", results["staged"], "-",
                [("each kept as a hard link", results["kept"])], small_files)


def expanded_rows(native_setup):
    """The trees stored compressed, expanded on the way, against cp -r of
    the expanded tree; 8 large files plain and expanded."""
    n = native_setup
    small = os.path.join(work, "small")
    make_small(small, small_files)
    large = os.path.join(work, "large")
    make_large(large, large_mib)
    trees = {"small": small, "large": large}
    for name in ("small", "large"):
        trees[name + "_z"] = os.path.join(work, name + "_z")
        compressed_copy(trees[name], trees[name + "_z"])
    on_cpus = ["taskset", "-c", cpus]
    workloads = [
        ("large", n.one_thread, [], "-", "8 x %d MiB, plain, one thread" % large_mib, 0),
        ("small_z", n.one_thread, [], "at most 1.30x", "%d small files, expanded, one thread" % small_files,
         small_files),
        ("small_z", n.env, on_cpus, "-", "%d small files, expanded, copies made ahead on 4 cores" % small_files,
         small_files),
        ("large_z", n.one_thread, [], "at most 1.50x", "8 x %d MiB, expanded, one thread" % large_mib, 0),
    ]
    for name, program_env, taskset, goal, label, files in workloads:
        update = update_for(trees[name], name)
        plain = trees[name.replace("_z", "")]
        results = rounds_of([
            ("ours", n.clear, lambda: n.program(update, program_env, taskset)),
            ("cp", n.clear, lambda: run(taskset + ["/bin/cp", "-r", plain, n.target])),
        ])
        peer_name = "`cp -r`" if name == "large" else "`cp -r` of the expanded tree"
        if taskset:
            peer_name += " on the same cores"
        row(label, results["ours"], peer_name, results["cp"], goal, (), files)
        if name == "large_z":
            cp_peak = max(r[3] for r in results["cp"])
    return cp_peak


def native_rows():
    n = Native()
    for count in counts:
        small_rows(n, count)
    cp_peak = expanded_rows(n)
    print("| peak resident memory, every workload | %.1f MiB | - | `cp -r` %.1f MiB | - | - | at most 4 MiB |"
          % (n.peak / 1024, cp_peak / 1024))
    if n.rollback_peak:
        print("| peak resident memory, %d small files under /ROLLBACK | %.1f MiB | - | - | - | - | - |"
              % (small_files, n.rollback_peak / 1024))
    share = 100 * n.main_cpu / n.worker_cpu if n.worker_cpu else 0
    print("| main thread's CPU during the copies | %.2f s of the other threads' %.2f s: %.2f %% (clock ticks of %d ms) "
          "| - | - | - | - | under 1 %% |" % (n.main_cpu, n.worker_cpu, share, 1000 // tick), flush=True)


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def process_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except FileNotFoundError:
        return 0


def find_process(name, environ=None):
    """Pids whose command line holds `name` (and whose environment holds
    `environ`)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if name.encode() not in f.read():
                    continue
            if environ:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if environ.encode() not in f.read():
                        continue
        except (FileNotFoundError, PermissionError, ProcessLookupError):
            continue
        found.append(int(entry))
    return found


def wine_rows():
    """The Windows build under Wine against its one-thread peers, each run
    through tests/wine/run-wine.sh with a prefix of the bench's own."""
    exe = os.path.join(windows_build, "wendrake.exe")
    copy_loop = os.path.join(windows_build, "bench", "copy_loop.exe")
    window_only = os.path.join(windows_build, "bench", "window_only.exe")
    prefix = os.path.join(windows_build, "wineprefix-bench")
    env = {"WENDRAKE_WINEPREFIX": prefix}
    wine = lambda *argv: [run_wine] + list(argv)
    run(wine(window_only), env)  # makes the prefix
    windows = os.path.join(prefix, "drive_c", "windows")
    os.chmod(work, 0o755)
    base = os.path.join(work, "wine")
    os.makedirs(base)
    os.chmod(base, 0o777)
    tree = os.path.join(base, "small")
    make_small(tree, wine_files)
    packed = os.path.join(base, "small_z")
    compressed_copy(tree, packed)
    package = os.path.join(base, "package")
    system = os.path.join(base, "app")
    empty = os.path.join(base, "empty")
    for d in (package, os.path.join(system, "CODE"), empty):
        os.makedirs(d)
    with open(os.path.join(package, "Kestrune.exe"), "wb") as out:
        out.write(b"MZ" + bytes(1000))
    for d, _, names in os.walk(base):
        for n in [d] + [os.path.join(d, n) for n in names]:
            os.chown(n, 65534, 65534)
    target = os.path.join(base, "target")
    ini = os.path.join(windows, "rvasync.ini")
    configure(windows, winpath(package), winpath(target))

    def fresh_target():
        shutil.rmtree(target, ignore_errors=True)

    # Plain files: against the loop that stages each file as the program
    # does (written under a temporary name, moved onto its own), beside the
    # plain CopyFileA loop. Expanded: against the plain LZCopy loop, beside
    # the same loop staging each file.
    for label, source, mode, goal, peer_name, floor_name in (
            ("Wine: %d small files, plain" % wine_files, tree, [], "at most 1.05x",
             "`CopyFileA` loop that stages each file", "plain `CopyFileA` loop"),
            ("Wine: %d small files, expanded" % wine_files, packed, ["/lz"], "at most 1.20x",
             "plain `LZCopy` loop", "`LZCopy` loop that stages each file")):
        update = update_for(source, "wine-" + os.path.basename(source))
        ours, plain, staged = [], [], []
        for _ in range(wine_rounds):
            fresh_target()
            ours.append(run(wine(exe, "/SOURCE", winpath(update), "/SYSTEM", winpath(system)), env))
            fresh_target()
            plain.append(run(wine(copy_loop, *mode, winpath(source), winpath(target)), env))
            fresh_target()
            staged.append(run(wine(copy_loop, *mode, "/staged", winpath(source), winpath(target)), env))
        peer, floor = (staged, plain) if not mode else (plain, staged)
        row(label, ours, peer_name, peer, goal, [(floor_name, floor)], wine_files)
        if not mode:
            # The same update again onto what it left: every file unchanged.
            again = []
            for _ in range(wine_rounds):
                fresh_target()
                run(wine(exe, "/SOURCE", winpath(update), "/SYSTEM", winpath(system)), env)
                again.append(run(wine(exe, "/SOURCE", winpath(update), "/SYSTEM", winpath(system)), env))
            row("Wine: %d small files, the same update run again (every file unchanged)" % wine_files, again,
                "its first run", ours, "-", [], wine_files)

    ours, peer = [], []
    for _ in range(5):
        ours.append(run(wine(exe, "/SOURCE", winpath(empty), "/SYSTEM", winpath(system)), env))
        peer.append(run(wine(window_only), env))
    row("Wine: start-up, empty update", ours, "a program that only makes its window", peer, "at most 1.5x")

    # A package whose configuration lacks its SYSTEM key: the box waits.
    with open(ini, "w", newline="") as out:
        out.write("[kestrune]\r\ntask=%s\r\n" % winpath(target))
    update = update_for(tree, "wine-small")
    argv = ["/usr/bin/env"] + [k + "=" + v for k, v in env.items()] + wine(exe, "/SOURCE", winpath(update),
                                                                          "/SYSTEM", winpath(system))
    starter = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(8)
    # Only this prefix's program: other Wine runs on the machine may run one too.
    programs = [p for p in find_process("wendrake.exe", "WINEPREFIX=" + prefix) if p != starter.pid]
    servers = find_process("wineserver", "WINEPREFIX=" + prefix)
    if not programs or not servers:
        print("| Wine: while a message box waits | (program or wineserver not found) | - | - | - | - | under 1 % |")
    else:
        before = [process_ticks(p) for p in programs], process_ticks(servers[0])
        seconds = 10
        time.sleep(seconds)
        after = [process_ticks(p) for p in programs], process_ticks(servers[0])
        program_share = 100 * (sum(after[0]) - sum(before[0])) / tick / seconds
        server_share = 100 * (after[1] - before[1]) / tick / seconds
        print("| Wine: while a message box waits, %d s | process %.1f %% of a core | - | wineserver %.1f %% of a core "
              "| - | - | under 1 %% each |" % (seconds, program_share, server_share), flush=True)
    for p in programs:
        try:
            os.kill(p, 9)
        except ProcessLookupError:
            pass
    starter.wait()


def main():
    print("| what | the utility | µs a file | peer | ratio | floors (to the same peer) | goal |")
    print("|---|---:|---:|---:|---:|---|---|")
    if os.environ.get("BENCH_NATIVE", "1") != "0":
        native_rows()
    if windows_build:
        wine_rows()


main()
