#!/usr/bin/env python3
"""bench/function_order.py BUILD_DIR

Writes cmake/order/{devim,torvex,cpmx,static_copy}.txt: for each program, the functions that its usual runs
execute, one symbol a line, for the linker to lay out together at the start of the code.

A program's code is mapped from its file, and the kernel maps the pages around each page that
a run touches (64 KiB at a time), so code scattered over 2 MiB costs a run about a megabyte of
resident memory, however little of it runs. Laid out together, what a run executes fits in a
few of those windows.

BUILD_DIR is a Release build with -DBUILD_BENCHMARKS=ON (for bench/static_copy, the floor
that torvex is timed against, which is laid out the same way), whose code is compiled with
-ffunction-sections (the build does so whenever it links with an order). Each program is run under valgrind's callgrind on the sample
files of examples/ (expanded, listed, tested, typed) and, when cpmtools is installed, on a
floppy image; every address that a run executes is named by the program's own symbol table.
The functions that more runs execute come first. The C library picks its string functions by
the processor at start-up, and valgrind's processor is not the machine's, so every variant of a
string function that a run uses is listed with it.

The lists only order what the linker lays out: a stale list costs memory, never correctness.
"""
import bisect
import collections
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
examples = os.path.join(root, "examples")


NATIVE_START_UP = ["_dl_non_dynamic_init", "setup_vdso", "_dl_new_object", "_dl_setup_hash",
                   "_dl_add_to_namespace_list", "_dl_lookup_symbol_x", "do_lookup_x",
                   "check_match", "strcmp"]


def symbols(binary):
    """(start addresses, names) of the binary's code symbols, in address order."""
    listing = subprocess.run(["nm", "-n", binary], capture_output=True, text=True,
                             check=True).stdout
    starts, names = [], []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[1] in "tTwWiI":
            starts.append(int(fields[0], 16))
            names.append(fields[2])
    return starts, names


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


def profile_runs(binary, runs, scratch):
    """For each run (a list of arguments), the names of the functions it executes."""
    starts, names = symbols(binary)
    result = []
    for number, arguments in enumerate(runs):
        work = os.path.join(scratch, "run%d" % number)
        os.makedirs(work)
        profile = os.path.join(scratch, "profile%d" % number)
        # What a program shows takes other paths on a terminal, into a file and into a
        # pipe: the runs take each in turn.
        command = ["valgrind", "--tool=callgrind", "--dump-instr=yes",
                   "--callgrind-out-file=" + profile, binary] + arguments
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
                subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=into,
                               stderr=into)
        else:
            subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
        used = set()
        for address in executed_addresses(profile):
            index = bisect.bisect_right(starts, address) - 1
            if index >= 0:
                used.add(names[index])
        result.append(used)
    return result, names


def order(binary, runs, scratch):
    used_by_run, all_names = profile_runs(binary, runs, scratch)
    count, first = collections.Counter(), {}
    for run, used in enumerate(used_by_run):
        for name in sorted(used):
            count[name] += 1
            first.setdefault(name, (run, len(first)))
    listed = sorted(count, key=lambda name: (-count[name], first[name]))
    # What a static program's start-up runs natively but not under valgrind: the set-up of the
    # kernel's vDSO, looked up by name.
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
        floppy = None
        if shutil.which("mkfs.cpm") and shutil.which("cpmcp"):
            floppy = os.path.join(scratch, "floppy.img")
            subprocess.run(["mkfs.cpm", "-f", "pcw", floppy], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cpmcp", "-f", "pcw", floppy, sample("letter.dzt"),
                            sample("notes.lzh"), sample("games.lbr"), "0:"], check=True)
            subprocess.run(["cpmcp", "-f", "pcw", floppy, sample("readme.tqt"), "1:"],
                           check=True)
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
        if floppy:
            cpmx_runs += [["-d", "out", floppy], ["-l", floppy], ["--json", "-t", floppy]]
        programs = {
            "devim": [[local("letter.dzt"), local("screen.dzt")], [local("original/letter.txt")]],
            "torvex": [[local("notes.lzh")], ["-t", local("charset.lzh")], [local("original/letter.txt")]],
            "cpmx": cpmx_runs,
        }
        copy_input = os.path.join(scratch, "copy")
        os.makedirs(copy_input)
        shutil.copy(sample("notes.lzh"), copy_input)
        programs["static_copy"] = [[os.path.join(copy_input, "notes.lzh")]]
        target = os.path.join(root, "cmake", "order")
        os.makedirs(target, exist_ok=True)
        for program, runs in programs.items():
            folder = "bench" if program == "static_copy" else program
            binary = os.path.join(build, folder, program)
            listed = order(binary, runs, os.path.join(scratch, program))
            with open(os.path.join(target, program + ".txt"), "w") as out:
                out.writelines(name + "\n" for name in listed)
            print("%s: %d functions" % (program, len(listed)))


if __name__ == "__main__":
    main()
