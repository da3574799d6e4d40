#!/usr/bin/env python3
"""bench/function_order.py BUILD_DIR

Writes cmake/order/{devim,torvex,cpmx,static_copy}.txt: for each program, the functions that
its usual runs execute, one symbol a line, for the linker to lay out together at the start of
the code.

A program's code is mapped from its file, and the kernel maps the pages around each page that
a run touches (64 KiB at a time), so code scattered over 2 MiB costs a run about a megabyte of
resident memory, however little of it runs. Laid out together, what a run executes fits in a
few of those windows.

BUILD_DIR is a Release build with -DBUILD_BENCHMARKS=ON (for bench/static_copy, the floor that
torvex is timed against and which is laid out the same way, and for the test encoders that make
the larger inputs), whose code is compiled with -ffunction-sections (the build does so whenever
it links with an order). Each program is run under valgrind's callgrind on the sample files of
examples/ (expanded, listed, tested, typed), on files of about a megabyte that our own encoders
make in every format, and, when cpmtools is installed, on a floppy image; every address that a
run executes is named by the program's own symbol table. The C library picks its string
functions by the processor at start-up, and valgrind's processor is not the machine's, so every
variant of a string function that a run uses is listed with it.

Of a few ways to order the functions (those that more runs execute first; those that the same
runs execute together), the list is the one under which the runs touch the fewest 64 KiB
windows of code, worked out from the functions' sizes; the script prints what each run would
touch.

The lists only order what the linker lays out: a stale list costs memory, never correctness.
"""
import bisect
import collections
import os
import pty
import random
import re
import shutil
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
examples = os.path.join(root, "examples")
Window = 64 * 1024

# What a static program's start-up runs natively but not under valgrind: the set-up of the
# kernel's vDSO, looked up by name.
NATIVE_START_UP = ["_dl_non_dynamic_init", "setup_vdso", "_dl_new_object", "_dl_setup_hash",
                   "_dl_add_to_namespace_list", "_dl_lookup_symbol_x", "do_lookup_x",
                   "check_match", "strcmp"]


def symbols(binary):
    """(start addresses, names, sizes by name) of the binary's code symbols, in address order."""
    listing = subprocess.run(["nm", "-n", "-S", binary], capture_output=True, text=True,
                             check=True).stdout
    starts, names, sizes = [], [], {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwWiI":
            starts.append(int(fields[0], 16))
            names.append(fields[3])
            sizes[fields[3]] = max(sizes.get(fields[3], 0), int(fields[1], 16))
        elif len(fields) == 3 and fields[1] in "tTwWiI":
            starts.append(int(fields[0], 16))
            names.append(fields[2])
    return starts, names, sizes


def executed_addresses(profile):
    """The instruction addresses of a callgrind profile written with --dump-instr=yes."""
    addresses, current = set(), 0
    position = re.compile(r"^(0x[0-9a-f]+|[+-]\d+)\s")
    with open(profile) as lines:
        for line in lines:
            match = position.match(line)
            if not match:
                continue
            token = match.group(1)
            current = int(token, 16) if token.startswith("0x") else current + int(token)
            addresses.add(current)
    return addresses


def run_shown(command, work, number, scratch):
    """Runs command with what it shows going to a terminal, a file or a pipe, by turns: each
    takes paths of its own."""
    shown = number % 3
    if shown == 0:
        leader, terminal = pty.openpty()
        with os.fdopen(leader, "rb", buffering=0) as screen:
            process = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL,
                                       stdout=terminal, stderr=terminal)
            os.close(terminal)
            try:
                while screen.read(4096):
                    pass
            except OSError:
                pass  # the terminal's last writer closed it
            process.wait()
    elif shown == 1:
        with open(os.path.join(scratch, "shown%d" % number), "wb") as into:
            subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=into, stderr=into)
    else:
        subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True)


def profile_runs(binary, runs, scratch):
    """For each run (a list of arguments), the names of the functions it executes."""
    starts, names, sizes = symbols(binary)
    result = []
    for number, arguments in enumerate(runs):
        work = os.path.join(scratch, "run%d" % number)
        os.makedirs(work)
        profile = os.path.join(scratch, "profile%d" % number)
        run_shown(["valgrind", "--tool=callgrind", "--dump-instr=yes",
                   "--callgrind-out-file=" + profile, binary] + arguments, work, number, scratch)
        used = set()
        for address in executed_addresses(profile):
            index = bisect.bisect_right(starts, address) - 1
            if index >= 0:
                used.add(names[index])
        result.append(used)
    return result, names, sizes


def windows_touched(listed, sizes, used):
    """The 64 KiB windows that a run using `used` touches with `listed` laid out in order."""
    at, touched = 0, set()
    for name in listed:
        size = max(sizes.get(name, 16), 1)
        if name in used:
            touched.update(range(at // Window, (at + size - 1) // Window + 1))
        at += (size + 15) // 16 * 16
    return len(touched)


def order(binary, runs, scratch):
    used_by_run, all_names, sizes = profile_runs(binary, runs, scratch)
    count, first, runs_of = collections.Counter(), {}, collections.defaultdict(list)
    for run, used in enumerate(used_by_run):
        for name in sorted(used):
            count[name] += 1
            first.setdefault(name, (run, len(first)))
            runs_of[name].append(run)
    by_count = lambda name: (-count[name], first[name])
    by_runs = lambda name: (-count[name], runs_of[name], first[name])
    by_first_run = lambda name: (runs_of[name][0], -count[name], runs_of[name], first[name])
    choices = [sorted(count, key=key) for key in (by_count, by_runs, by_first_run)]
    touched = [sum(windows_touched(listed, sizes, used) for used in used_by_run)
               for listed in choices]
    listed = choices[touched.index(min(touched))]
    print("  windows touched per run: %s (the other orders: %s)" % (
        [windows_touched(listed, sizes, used) for used in used_by_run],
        ", ".join(str(t) for t in touched)))
    listed += [name for name in NATIVE_START_UP if name not in count]
    # Every variant of a string function that a run used: __memmove_evex_unaligned_erms
    # stands for all of __memmove_*, and for memcpy and mempcpy, which share their code.
    variant = re.compile(r"^__([a-z]+?)_(?:sse|ssse|avx|evex|erms)")
    families = {match.group(1) for name in listed for match in [variant.match(name)] if match}
    if families & {"memmove", "memcpy", "mempcpy"}:
        families |= {"memmove", "memcpy", "mempcpy", "memmove_chk", "memcpy_chk"}
    seen = set(listed)
    for name in all_names:
        match = variant.match(name)
        if match and match.group(1) in families and name not in seen:
            listed.append(name)
            seen.add(name)
    return listed


def larger_inputs(build, folder):
    """Files of about a megabyte in every format, made by our own test encoders: the decoders'
    paths over many blocks. Returns {kind: path}."""
    generator = random.Random(1978)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(
        generator.randint(2, 9))) for _ in range(400)]
    text = bytearray()
    while len(text) < 600 * 1024:
        text += generator.choice(words) + (b"\r\n" if generator.random() < 0.1 else b" ")
    code = bytearray(generator.randrange(256) if generator.random() < 0.6 else 0
                     for _ in range(400 * 1024))
    original = os.path.join(folder, "BIG.TXT")
    with open(original, "wb") as out:
        out.write(text + code)
    tools = os.path.join(build, "bench", "tools")
    at = lambda name: os.path.join(folder, name)
    encodings = {
        "vimbled": ([os.path.join(tools, "vimble", "vimble"), original, at("big.dzt")],
                    at("big.dzt")),
        "lzh": ([os.path.join(tools, "lzh", "lzh"), original, at("big.lzh")], at("big.lzh")),
        "lzh0": ([os.path.join(tools, "lzh", "lzh"), original, at("big0.lzh"), "BIG.TXT", "0"],
                 at("big0.lzh")),
        "squeezed": ([os.path.join(tools, "squeeze", "squeeze"), original, at("big.tqt")],
                     at("big.tqt")),
        "arc": ([os.path.join(tools, "arc", "arcbuild"), at("big.arc")] +
                ["%d:%s" % (method, original) for method in (2, 3, 4, 8, 9)], at("big.arc")),
    }
    made = {}
    for kind, (command, output) in encodings.items():
        if os.path.exists(command[0]):
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            made[kind] = output
    return made


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/function_order.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
    if not shutil.which("valgrind"):
        sys.exit("bench/function_order.py: valgrind is missing (Debian package valgrind)")
    sample = lambda name: os.path.join(examples, name)
    with tempfile.TemporaryDirectory() as scratch:
        inputs = os.path.join(scratch, "inputs")
        shutil.copytree(examples, inputs)
        local = lambda name: os.path.join(inputs, name)
        big = larger_inputs(build, inputs)
        floppy = None
        if shutil.which("mkfs.cpm") and shutil.which("cpmcp"):
            floppy = os.path.join(scratch, "floppy.img")
            subprocess.run(["mkfs.cpm", "-f", "pcw", floppy], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cpmcp", "-f", "pcw", floppy, sample("letter.dzt"),
                            sample("notes.lzh"), sample("games.lbr"),
                            sample("original/screen.bin"), "0:"], check=True)
            subprocess.run(["cpmcp", "-f", "pcw", floppy, sample("readme.tqt"),
                            sample("original/NOTES.TXT"), "1:"], check=True)
        archives = [sample(name) for name in ("letter.dzt", "notes.lzh", "readme.tqt",
                                              "games.lbr", "disk.arc")]
        cpmx_runs = [
            ["-d", "out"] + archives,
            ["-l"] + archives,
            ["-t", sample("screen.dzt"), sample("charset.lzh")],
            ["-c", sample("letter.dzt")],
            ["--json", "-l", sample("games.lbr")],
            ["--help"],
            [sample("original/letter.txt")],
        ]
        cpmx_runs += [["-f", "-d", "out", path] for path in big.values()]
        if "arc" in big:
            cpmx_runs += [["-t", big["arc"]], ["-f", "-d", "out", "-j", "1"] + list(big.values())]
        if floppy:
            cpmx_runs += [["-d", "out", floppy], ["-l", floppy], ["--json", "-t", floppy]]
        devim_runs = [[local("letter.dzt"), local("screen.dzt")], [local("original/letter.txt")]]
        if "vimbled" in big:
            devim_runs.append([big["vimbled"]])
        torvex_runs = [[local("notes.lzh")], ["-t", local("charset.lzh")],
                       [local("original/letter.txt")]]
        torvex_runs += [[big[kind]] for kind in ("lzh", "lzh0") if kind in big]
        copy_input = os.path.join(scratch, "copy")
        os.makedirs(copy_input)
        shutil.copy(sample("notes.lzh"), copy_input)
        programs = {
            "devim": devim_runs,
            "torvex": torvex_runs,
            "cpmx": cpmx_runs,
            "static_copy": [[os.path.join(copy_input, "notes.lzh")]],
        }
        target = os.path.join(root, "cmake", "order")
        os.makedirs(target, exist_ok=True)
        for program, runs in programs.items():
            folder = "bench" if program == "static_copy" else program
            binary = os.path.join(build, folder, program)
            print("%s:" % program)
            listed = order(binary, runs, os.path.join(scratch, program))
            with open(os.path.join(target, program + ".txt"), "w") as out:
                out.writelines(name + "\n" for name in listed)
            print("  %d functions" % len(listed))


if __name__ == "__main__":
    main()
