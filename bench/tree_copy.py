"""The goal rows of bench/tree_copy.sh: the program against its peers on the
same trees in one run, runs alternating, a fresh target each run, the page
cache warm. Prints one table row per goal.

usage: tree_copy.py WORK NATIVE_EXE [WINDOWS_BUILD RUN_WINE]
environment: BENCH_SMALL_FILES (20000), BENCH_LARGE_MIB (64, eight files),
BENCH_ROUNDS (5), BENCH_WINE_FILES (20000), BENCH_WINE_ROUNDS (2),
BENCH_NATIVE (1; 0 leaves the native rows out), BENCH_CPUS (0-3: the four
processors of the rows with copies made ahead)
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

work, native = sys.argv[1], sys.argv[2]
windows_build = sys.argv[3] if len(sys.argv) > 4 else None
run_wine = sys.argv[4] if len(sys.argv) > 4 else None
small_files = int(os.environ.get("BENCH_SMALL_FILES", "20000"))
large_mib = int(os.environ.get("BENCH_LARGE_MIB", "64"))
rounds = int(os.environ.get("BENCH_ROUNDS", "5"))
wine_files = int(os.environ.get("BENCH_WINE_FILES", "20000"))
wine_rounds = int(os.environ.get("BENCH_WINE_ROUNDS", "2"))
cpus = os.environ.get("BENCH_CPUS", "0-3")
tick = os.sysconf("SC_CLK_TCK")


def make_small(root, count):
    rng = random.Random(1)
    for i in range(count):
        directory = os.path.join(root, "d%03d" % (i % 400))
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "f%05d.dat" % i), "wb") as out:
            out.write(rng.randbytes(rng.randint(1024, 16384)))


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


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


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


def row(what, ours, peer_name, peer, goal):
    ratio = median([r[0] for r in ours]) / median([r[0] for r in peer])
    print("| %s | %.3f s (user %.2f, sys %.2f) | %s %.3f s (user %.2f, sys %.2f) | %.2fx | %s |" % (
        what, median([r[0] for r in ours]), median([r[1] for r in ours]), median([r[2] for r in ours]),
        peer_name, median([r[0] for r in peer]), median([r[1] for r in peer]), median([r[2] for r in peer]),
        ratio, goal), flush=True)


def native_rows():
    trees = {}
    trees["small"] = os.path.join(work, "small")
    make_small(trees["small"], small_files)
    trees["large"] = os.path.join(work, "large")
    make_large(trees["large"], large_mib)
    for name in ("small", "large"):
        trees[name + "_z"] = os.path.join(work, name + "_z")
        compressed_copy(trees[name], trees[name + "_z"])
    windows = os.path.join(work, "windows")
    package = os.path.join(work, "package")
    system = os.path.join(work, "app")
    for d in (windows, package, os.path.join(windows, "system32"), os.path.join(system, "CODE")):
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(package, "Kestrune.exe"), "wb") as out:
        out.write(b"MZ" + bytes(1000))
    target = os.path.join(work, "target")
    env = {"WENDRAKE_WINDOWS_DIR": windows, "WENDRAKE_WINDOWS_SYSTEM_DIR": os.path.join(windows, "system32")}
    configure(windows, package, target)
    peak = 0
    main_cpu = worker_cpu = 0.0
    one_thread = dict(env, WENDRAKE_COPY_THREADS="0")
    on_cpus = ["taskset", "-c", cpus]
    four = "with copies made ahead on 4 cores (3 helpers)"
    # tree, the program's environment, the processors of both, goal, label
    workloads = [
        ("small", one_thread, [], "at most 1.0x", "%d small files, plain, one thread" % small_files),
        ("small", env, on_cpus, "at most 0.6x", "%d small files, plain, %s" % (small_files, four)),
        ("large", one_thread, [], "-", "8 x %d MiB, plain, one thread" % large_mib),
        ("small_z", one_thread, [], "at most 1.5x", "%d small files, expanded, one thread" % small_files),
        ("small_z", env, on_cpus, "-", "%d small files, expanded, %s" % (small_files, four)),
        ("large_z", one_thread, [], "at most 2.0x", "8 x %d MiB, expanded, one thread" % large_mib),
    ]
    for name, program_env, taskset, goal, label in workloads:
        update = update_for(trees[name], name)
        plain = trees[name.replace("_z", "")]
        ours, peer = [], []
        for _ in range(rounds):
            fresh(target)
            os.rmdir(target)
            result = run(taskset + [native, "/SOURCE", update, "/SYSTEM", system], program_env, sample=True)
            ours.append(result)
            peak = max(peak, result[3])
            main_cpu += result[4]
            worker_cpu += result[1] + result[2] - result[4]
            fresh(target)
            os.rmdir(target)
            peer.append(run(taskset + ["/bin/cp", "-r", plain, target]))
        peer_name = "`cp -r`" if name in ("small", "large") else "`cp -r` of the expanded tree"
        if taskset:
            peer_name += " on the same cores"
        row(label, ours, peer_name, peer, goal)
    cp_peak = max(r[3] for r in peer)
    print("| peak resident memory, every workload | %.1f MiB | `cp -r` %.1f MiB | - | at most 4 MiB |"
          % (peak / 1024, cp_peak / 1024))
    share = 100 * main_cpu / worker_cpu if worker_cpu else 0
    print("| main thread's CPU during the copies | %.2f s of the other threads' %.2f s: %.2f %% (clock ticks of %d ms) "
          "| - | - | under 1 %% |" % (main_cpu, worker_cpu, share, 1000 // tick), flush=True)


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

    for label, source, peer_args, goal in (
            ("Wine: %d small files, plain" % wine_files, tree, [], "at most 1.2x"),
            ("Wine: %d small files, expanded" % wine_files, packed, ["/lz"], "at most 1.2x")):
        update = update_for(source, "wine-" + os.path.basename(source))
        ours, peer, staged = [], [], []
        for _ in range(wine_rounds):
            fresh_target()
            ours.append(run(wine(exe, "/SOURCE", winpath(update), "/SYSTEM", winpath(system)), env))
            fresh_target()
            peer.append(run(wine(copy_loop, *peer_args, winpath(source), winpath(target)), env))
            if not peer_args:
                fresh_target()
                staged.append(run(wine(copy_loop, "/staged", winpath(source), winpath(target)), env))
        peer_name = "`CopyFileA` loop" if not peer_args else "`LZCopy` loop"
        row(label, ours, peer_name, peer, goal)
        if staged:
            # What staging alone costs: the same loop writing a temporary
            # name and moving it into place, as the program does.
            row("Wine: %d small files, plain, a `CopyFileA` loop that stages each file" % wine_files, staged,
                "`CopyFileA` loop", peer, "-")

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
        print("| Wine: while a message box waits | (program or wineserver not found) | - | - | under 1 % |")
    else:
        before = [process_ticks(p) for p in programs], process_ticks(servers[0])
        seconds = 10
        time.sleep(seconds)
        after = [process_ticks(p) for p in programs], process_ticks(servers[0])
        program_share = 100 * (sum(after[0]) - sum(before[0])) / tick / seconds
        server_share = 100 * (after[1] - before[1]) / tick / seconds
        print("| Wine: while a message box waits, %d s | process %.1f %% of a core | wineserver %.1f %% of a core "
              "| - | under 1 %% each |" % (seconds, program_share, server_share), flush=True)
    for p in programs:
        try:
            os.kill(p, 9)
        except ProcessLookupError:
            pass
    starter.wait()


def main():
    print("| what | the utility | peer | ratio | goal |")
    print("|---|---:|---:|---:|---|")
    if os.environ.get("BENCH_NATIVE", "1") != "0":
        native_rows()
    if windows_build:
        wine_rows()


main()
