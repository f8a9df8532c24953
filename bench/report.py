#!/usr/bin/env python3
"""Reads one run of ./benchmark from its results folder (each program's JSON, the machine and
the load around each program) and
- writes every cost over its floor or peer, and the growth per tenfold step, to ratios.txt;
- draws cost.png (load, FindNearestEvent, the arming run and the application's start against
  entries, each beside its limit, log-log) and firing.png (T -> profile applied beside the
  switch floor and the service's own road);
- given BENCHMARKS.md, writes the run's table between the markers at its top, so that the
  table is always the run's own figures.
Usage: bench/report.py RESULTS_FOLDER [BENCHMARKS.md]"""
import fnmatch
import glob
import json
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

TABLE_START = "<!-- The table below is written by ./benchmark (bench/report.py) from the run's JSON. -->"
TABLE_END = "<!-- End of the table written by ./benchmark. -->"
SYNCS_START = ("<!-- The switch's syncs below are written by ./benchmark (bench/report.py) from the "
               "run's JSON. -->")
SYNCS_END = "<!-- End of the switch's syncs written by ./benchmark. -->"
# What each sync of a switch keeps, by the program that makes it and the file it syncs (a
# shell pattern on the file's name). A sync the run shows and this list does not name is
# written as such, so a new one cannot pass unseen.
SYNC_PURPOSES = (
    ("handset", "notifications.db*",
     "the notification store's commit of the claim (the due notification taken, a lease in its "
     "place) or of the end of a start: a start owed is never lost, and one made is not made again "
     "after the boot"),
    ("autoprof.exe", "registry.db*",
     "the registry's one commit of the active profile, the history line it owes and the switch's "
     "record: the profile and its line survive together, and the switch is not applied again"),
    ("autoprof.exe", "profile-history", "the history line itself"),
    ("autoprof.exe", ".handset", "the history file's name, when the line is its first"),
    ("BelltideUtil.exe", "cte*.tmp",
     "the event file of the moment armed next: once its notification is claimed, it is all that "
     "says what the claim is for"),
    ("BelltideUtil.exe", "Belltide", "the event file's name in the client folder"),
)
SCALE_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
SIZES = (10, 100, 1000, 10000, 100000)
CAP = 279620  # the mixed schedule nearest the 16 MiB cap (bench/schedule)


class Run:
    """The runs of every benchmark of one ./benchmark, by program and by name; a name leaves
    out what Google Benchmark appends (/iterations:N, /manual_time)."""

    def __init__(self, folder):
        self.folder = folder
        self.runs = {}
        for path in sorted(glob.glob(os.path.join(folder, "bench_*.json"))):
            program = os.path.basename(path)[:-len(".json")]
            try:
                with open(path) as f:
                    benchmarks = json.load(f).get("benchmarks", [])
            except (OSError, ValueError):
                continue
            named = {}
            for run in benchmarks:
                if run.get("run_type", "iteration") != "iteration":
                    continue
                name = re.sub(r"/(iterations:\d+|manual_time|real_time)", "", run["name"])
                named[name] = run
            self.runs[program] = named
        self.load = {}
        path = os.path.join(folder, "load.txt")
        if os.path.exists(path):
            for line in open(path):
                words = line.split()
                if len(words) == 3:
                    self.load[words[0]] = (words[1], words[2])
        path = os.path.join(folder, "machine.txt")
        self.machine = [line.rstrip("\n") for line in open(path)] if os.path.exists(path) else []

    def get(self, program, name):
        run = self.runs.get(program, {}).get(name)
        return None if run is None or run.get("error_occurred") else run

    def error(self, program, name):
        """Why a benchmark has no figures in this run, or None when it has them."""
        if program not in self.runs:
            return f"{program} did not run"
        run = self.runs[program].get(name)
        if run is None:
            return f"{name} did not run"
        if run.get("error_occurred"):
            return run.get("error_message") or "failed"
        return None

    def ms(self, program, name):
        run = self.get(program, name)
        return run["real_time"] * SCALE_MS[run["time_unit"]] if run else None

    def counter(self, program, name, key):
        run = self.get(program, name)
        return run.get(key) if run else None

    def series(self, program, prefix, suffix="", sizes=SIZES + (CAP,)):
        """{entries: ms} of the runs named prefix/entries:N[suffix]."""
        out = {}
        for n in sizes:
            value = self.ms(program, f"{prefix}/entries:{n}{suffix}")
            if value is not None:
                out[n] = value
        return out

    def loaded(self, *programs):
        spans = [f"{self.load[p][0]}→{self.load[p][1]}" for p in programs if p in self.load]
        return ", ".join(spans) if spans else "?"


def duration(ms, digits=None):
    """A time in the unit that reads best; milliseconds to 0.1 ms."""
    if ms is None:
        return "—"
    if ms >= 10_000:
        return f"{ms / 1000:.1f} s"
    if ms >= 1:
        return f"{ms:.{1 if digits is None else digits}f} ms"
    if ms * 1000 < 1:
        return f"{ms * 1e6:.0f} ns"
    return f"{ms * 1000:.1f} µs" if ms * 1000 < 100 else f"{ms * 1000:.0f} µs"


def times(value):
    if value is None:
        return "—"
    return f"{value:.0f}×" if value >= 100 else f"{value:.1f}×" if value >= 10 else f"{value:.2f}×"


def ratio(a, b):
    return a / b if a is not None and b else None


def steps(series, sizes):
    """The growth from each size to the next of the list."""
    return [ratio(series.get(b), series.get(a)) for a, b in zip(sizes, sizes[1:])]


def joined(values, format_one):
    return " / ".join(format_one(v) for v in values)


def met(condition):
    if condition is None:
        return "—"
    return "yes" if condition else "**no**"


def every(values):
    return None if not values or any(v is None for v in values) else values


def rows(run):
    table = []

    def row(what, this, peer, how_much, target, ok, *programs, needs=()):
        # A target whose benchmark failed is not met, and the table says why.
        errors = [e for e in (run.error(p, n) for p, n in needs) if e]
        if errors:
            this = "failed: " + "; ".join(dict.fromkeys(errors))
            if target:
                ok = False
        table.append((what, this, peer, how_much, target, met(ok), run.loaded(*programs)))

    firing = "BM_EventToProfileApplied"
    real = run.counter("bench_firing", firing, "median_ms")
    floor = run.counter("bench_firing", firing, "floor_median_ms")
    bare = run.counter("bench_firing", firing, "bare_median_ms")
    firings = run.counter("bench_firing", firing, "firings")
    armed = run.counter("bench_firing", firing, "firings_set")
    over = ratio(real, floor)
    reached = f" ({firings:.0f} of {armed:.0f} reached it)" if firings and armed else ""
    row("T → profile applied, median" + reached,
        f"{duration(real)} (p90 {duration(run.counter('bench_firing', firing, 'p90_ms'))})",
        f"switch floor {duration(floor)} (p90 "
        f"{duration(run.counter('bench_firing', firing, 'floor_p90_ms'))})",
        times(over), "≤ 2× the floor", None if over is None else over <= 2, "bench_firing",
        needs=[("bench_firing", firing)])
    row("the service starting stand-ins that only start the next (its own road, median)",
        duration(bare), f"switch floor {duration(floor)}", times(ratio(bare, floor)), "", None,
        "bench_firing")
    syncs = [run.counter("bench_firing", f"BM_SwitchSystemCalls/entries:{n}", "syncs_switch")
             for n in (1, 2)]
    if every(syncs):
        row("syncs in one whole switch, every process: the only entry / a later one armed",
            " / ".join(f"{n:.0f}" for n in syncs), "", "", "each one named below", None,
            "bench_firing")

    second = run.counter("bench_instance", "SecondStart", "median_ms")
    empty = run.counter("bench_instance", "BareProgram", "median_ms")
    row("second start of Belltide.exe, spawn to exit, median", duration(second),
        f"a program that does nothing {duration(empty)}", times(ratio(second, empty)), "≤ 5 ms",
        None if second is None else second <= 5, "bench_instance",
        needs=[("bench_instance", "SecondStart"), ("bench_instance", "BareProgram")])

    sizes = (1000, 10000, 100000)
    app = {n: run.ms("bench_app", f"StartToIdleLoop/entries:{n}") for n in sizes}
    app_steps = steps(app, sizes)
    ok = None
    if every(list(app.values())) and every(app_steps):
        ok = app[100000] < 1500 and all(s <= 12 for s in app_steps)
    row("Belltide.exe spawn → idle, 1,000 / 10,000 / 100,000 entries",
        joined([app[n] for n in sizes], duration), "tenfold steps " + joined(app_steps, times), "",
        "100,000 < 1.5 s, each step ≤ 12×", ok, "bench_app",
        needs=[("bench_app", f"StartToIdleLoop/entries:{n}") for n in sizes])

    load = run.series("bench_schedule", "BM_Load")
    raw = run.series("bench_schedule", "BM_LoadLimit")
    shown = (10000, 100000, CAP)
    over = [ratio(load.get(n), raw.get(n)) for n in shown]
    ok = None if every(over[:2]) is None else all(r <= 4 for r in over[:2])
    row("engine load of the schedule, 10,000 / 100,000 / 279,620 entries (the 16 MiB cap)",
        joined([load.get(n) for n in shown], duration),
        "raw read " + joined([raw.get(n) for n in shown], duration), joined(over, times),
        "≤ 4× at 10,000 and 100,000", ok, "bench_schedule",
        needs=[("bench_schedule", f"BM_{b}/entries:{n}") for b in ("Load", "LoadLimit")
               for n in shown[:2]])
    faults = run.counter("bench_schedule", f"BM_Load/entries:{CAP}", "page_faults")
    if faults is not None:
        row("page faults per load at the cap", f"{faults:.0f}", "", "", "none", faults < 1,
            "bench_schedule")
    search = run.series("bench_schedule", "BM_FindNearestEvent")
    limit = run.series("bench_schedule", "BM_FindNearestLimit")
    over = [ratio(search.get(n), limit.get(n)) for n in shown]
    row("FindNearestEvent, same sizes", joined([search.get(n) for n in shown], duration),
        "raw read + search in memory " + joined([limit.get(n) for n in shown], duration),
        joined(over, times), "", None, "bench_schedule")
    # Linear: a tenfold step costs at most 12 times as much, and the step to the cap at most
    # 1.2 times its 2.8-fold entries, unless the floor itself grows as much (a file that no
    # longer fits a cache costs its raw read more per byte too, and no parse can undo that).
    for name, series, floor_series in (("load", load, raw), ("FindNearestEvent", search, limit)):
        growth = steps(series, SIZES) + [ratio(series.get(CAP), series.get(100000))]
        floor_growth = steps(floor_series, SIZES) + [
            ratio(floor_series.get(CAP), floor_series.get(100000))]
        bounds = [12] * (len(growth) - 1) + [1.2 * CAP / 100000]
        ok = None
        if every(growth) and every(floor_growth):
            ok = all(g <= max(b, f) for g, f, b in zip(growth, floor_growth, bounds))
        row(f"{name}: growth per tenfold step 10 → 100k, then 100k → the cap (×{CAP / 100000:.2f})",
            joined(growth, times), "its floor " + joined(floor_growth, times), "",
            f"linear: ≤ 12× a step, ≤ {1.2 * CAP / 100000:.1f}× to the cap, or no more than "
            "its floor", ok, "bench_schedule",
            needs=[("bench_schedule", f"BM_{b}/entries:{n}") for b in ("Load", "LoadLimit")
                   for n in SIZES + (CAP,)] if name == "load" else ())

    idle = "BM_IdleService"
    seconds = run.counter("bench_idle", idle, "seconds")
    if seconds is not None:
        wakeups = run.counter("bench_idle", idle, "wakeups")
        writes = run.counter("bench_idle", idle, "write_calls")
        written = run.counter("bench_idle", idle, "write_bytes")
        changed = run.counter("bench_idle", idle, "state_files_changed")
        row(f"idle service, nothing due for a day, over {seconds / 60:.1f} min",
            f"{wakeups:.0f} wake-ups, {writes:.0f} writes ({written:.0f} bytes), "
            f"{changed:.0f} state files changed", "", "", "no wake-up, no write, ≥ 10 min",
            wakeups == 0 and writes == 0 and changed == 0 and seconds >= 600, "bench_idle")
    else:
        row("idle service, nothing due for a day", "—", "", "", "no wake-up, no write, ≥ 10 min",
            None, "bench_idle", needs=[("bench_idle", idle)])

    pending = {n: run.counter("bench_notify",
                              f"BM_ServiceFiringLatency/named_zone:0/pending:{n}", "median_ms")
               for n in (0, 10000, 100000)}
    start = run.counter("bench_notify", "BM_PeerBareProgramStart", "median_ms")
    over = ratio(pending[100000], pending[0])
    row("firing latency, median of 20, with 0 / 10,000 / 100,000 pending",
        joined(pending.values(), duration), f"none pending; a bare program start {duration(start)}",
        joined([ratio(pending[10000], pending[0]), over], times), "100,000 ≤ 1.2× none",
        None if over is None else over <= 1.2, "bench_notify",
        needs=[("bench_notify", f"BM_ServiceFiringLatency/named_zone:0/pending:{n}")
               for n in (0, 100000)])
    named = run.counter("bench_notify", "BM_ServiceFiringLatency/named_zone:1/pending:0",
                        "median_ms")
    row("firing latency, Europe/Berlin beside a fixed zone", duration(named),
        f"fixed zone {duration(pending[0])}", times(ratio(named, pending[0])), "", None,
        "bench_notify")

    arming = run.series("bench_arming", "BM_ArmingRun", "/named_zone:0", SIZES)
    arming_limit = run.series("bench_arming", "BM_ArmingLimit", "", SIZES)
    shown = (1000, 10000, 100000)
    row("arming run (fixed zone), 1,000 / 10,000 / 100,000 entries",
        joined([arming.get(n) for n in shown], duration),
        "two raw reads + search and collection, no store " +
        joined([arming_limit.get(n) for n in shown], duration),
        joined([ratio(arming.get(n), arming_limit.get(n)) for n in shown], times), "", None,
        "bench_arming")
    save = run.counter("bench_schedule", "BM_Save/entries:10000", "write_calls")
    if save is not None:
        row("save of 10,000 entries", duration(run.ms("bench_schedule", "BM_Save/entries:10000")),
            "", "", "a handful of system calls", save <= 4, "bench_schedule")
        table[-1] = table[-1][:1] + (table[-1][1] + f", {save:.0f} write call(s)",) + table[-1][2:]

    rules = (("weekly", "Weekly", 100), ("monthly by day", "MonthlyByDay", 10),
             ("monthly by weekday", "MonthlyByWeekday", 10),
             ("monthly by workdays", "MonthlyByWorkdays", 10))
    ours = [run.ms("bench_occurrence", f"BM_Next{name}") for _, name, _ in rules]
    theirs = [run.ms("bench_occurrence", f"BM_Libical{name}") for _, name, _ in rules]
    over = [ratio(b, a) for a, b in zip(ours, theirs)]
    ok = None if every(over) is None else all(o >= want for o, (_, _, want) in zip(over, rules))
    row("NextOccurrence " + " / ".join(label for label, _, _ in rules), joined(ours, duration),
        "libical " + joined(theirs, duration), joined(over, times),
        "libical ≥ 100× (weekly), ≥ 10× (monthly)", ok, "bench_occurrence")

    repaint = run.ms("bench_screen", "BM_RepaintApplicationList")
    row("repaint of the application's own list (50 rows)", duration(repaint),
        "all 50 rows into a bitmap " + duration(run.ms("bench_screen", "BM_DrawAllRowsIntoBitmap")),
        "", "< 2 ms", None if repaint is None else repaint < 2, "bench_screen")
    handover = run.counter("bench_mutex", "UnboundedWait", "median_us")
    if handover is not None:
        row("contended named mutex hand-over, median", duration(handover / 1000), "", "",
            "blocks, no poll", None, "bench_mutex")
    kept, rewritten = run.ms("bench_clock", "Kept"), run.ms("bench_clock", "Rewritten")
    row("clock read, settings file unchanged", duration(kept),
        f"read every time {duration(rewritten)}", times(ratio(rewritten, kept)), "", None,
        "bench_clock")
    return table


def table_markdown(run):
    lines = []
    when = [line for line in run.machine if line.startswith(("machine:", "memory:", "compiler:"))]
    load = [line for line in run.machine if line.startswith("load average")]
    lines.append("; ".join(when) + ".")
    lines.append("; ".join(load) + ". The last column is each program's one-minute load average "
                 "when it started → when it ended.")
    lines.append("")
    lines.append("| what | this run | floor or peer, same run | ratio | target | met | load |")
    lines.append("|---|---|---|---|---|---|---|")
    table = rows(run)
    for cells in table:
        lines.append("| " + " | ".join(str(c) for c in cells) + " |")
    lines.append("")
    targets = [cells for cells in table if cells[5] != "—"]
    missed = [cells[0] for cells in targets if cells[5] != "yes"]
    lines.append(f"Targets met in this run: {len(targets) - len(missed)} of {len(targets)}" +
                 (". Not met: " + "; ".join(missed) + "." if missed else "."))
    return "\n".join(lines)


def purpose(program, file):
    for who, pattern, what in SYNC_PURPOSES:
        if program == who and fnmatch.fnmatch(file, pattern):
            return what
    return "**not named here: a sync this list does not know**"


def syncs_markdown(run):
    lines = ["| switch | program | call | file | calls | what it keeps |",
             "|---|---|---|---|---|---|"]
    for entries, case in ((1, "the only entry fires"), (2, "a later entry is armed")):
        name = f"BM_SwitchSystemCalls/entries:{entries}"
        found = run.get("bench_firing", name)
        if not found:
            lines.append(f"| {case} | | | | | **failed: {run.error('bench_firing', name)}** |")
            continue
        seen = set()
        for key in sorted(k for k in found if k.startswith("sync:")):
            program, call, file = key[len("sync:"):].split(":", 2)
            if program.endswith(("_startup", "_shutdown")):
                continue
            seen.update((who, pattern) for who, pattern, _ in SYNC_PURPOSES
                        if program == who and fnmatch.fnmatch(file, pattern))
            lines.append(f"| {case} | `{program}` | `{call}` | `{file}` | {found[key]:.0f} | "
                         f"{purpose(program, file)} |")
        # A switch that arms the next moment makes every sync named above (its handset is new,
        # so the history file is made by it); one the run did not make is said, not dropped.
        if entries == 2:
            for who, pattern, _ in SYNC_PURPOSES:
                if (who, pattern) not in seen:
                    lines.append(f"| {case} | `{who}` | | `{pattern}` | 0 | **named here, not "
                                 "seen in this run** |")
        total = found.get("syncs_switch")
        if total is not None:
            lines.append(f"| {case} | all | | | **{total:.0f}** | from T until the last program "
                         "ended |")
    return "\n".join(lines)


def replace_between(text, start_marker, end_marker, body, document):
    start, end = text.find(start_marker), text.find(end_marker)
    if start < 0 or end < start:
        raise SystemExit(f"{document}: no markers {start_marker!r}")
    return text[:start + len(start_marker)] + "\n" + body + "\n" + text[end:]


def write_table(run, document):
    with open(document) as f:
        text = f.read()
    text = replace_between(text, TABLE_START, TABLE_END, table_markdown(run), document)
    text = replace_between(text, SYNCS_START, SYNCS_END, syncs_markdown(run), document)
    with open(document, "w") as f:
        f.write(text)


def cost_plot(run):
    series = [
        ("load", run.series("bench_schedule", "BM_Load"),
         run.series("bench_schedule", "BM_LoadLimit"), "raw read of the file", "tab:blue"),
        ("FindNearestEvent", run.series("bench_schedule", "BM_FindNearestEvent"),
         run.series("bench_schedule", "BM_FindNearestLimit"), "raw read + search in memory",
         "tab:orange"),
        ("arming run", run.series("bench_arming", "BM_ArmingRun", "/named_zone:0", SIZES),
         run.series("bench_arming", "BM_ArmingLimit", "", SIZES),
         "two raw reads + search and collection in memory", "tab:green"),
        ("Belltide.exe spawn → idle",
         {n: v for n in (1000, 10000, 100000)
          if (v := run.ms("bench_app", f"StartToIdleLoop/entries:{n}")) is not None}, {}, "",
         "tab:purple"),
    ]
    fig, ax = plt.subplots(figsize=(8, 5.5), dpi=110)
    for name, measured, limit, limit_name, colour in series:
        if measured:
            xs = sorted(measured)
            ax.plot(xs, [measured[x] for x in xs], "o-", color=colour, label=name)
        if limit:
            xs = sorted(limit)
            ax.plot(xs, [limit[x] for x in xs], "s--", color=colour, alpha=0.6,
                    label=f"{name} limit: {limit_name}")
    ax.axvline(CAP, color="gray", linewidth=0.8, linestyle=":")
    ax.text(CAP, ax.get_ylim()[0], " 16 MiB", color="gray", fontsize=8, va="bottom")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("entries in the schedule")
    ax.set_ylabel("time per call (ms)")
    ax.set_title("Cost against its limit (Release, one run on a shared machine)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(os.path.join(run.folder, "cost.png"))
    plt.close(fig)


ROADS = (("switch_floor_ms", "switch floor", "tab:gray"),
         ("service_bare_starts_ms", "service, stand-in programs", "tab:blue"),
         ("event_to_profile_applied_ms", "T -> profile applied", "tab:red"))


def firing_plot(folder):
    path = os.path.join(folder, "firing_latencies.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        data = json.load(f)
    roads = [(sorted(data.get(key, [])), name, colour) for key, name, colour in ROADS]
    roads = [road for road in roads if road[0]]
    if not roads:
        return
    median = lambda v: (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2  # noqa: E731
    fig, (hist, cdf) = plt.subplots(1, 2, figsize=(10, 4.5), dpi=110)
    p99 = max(v[int(0.99 * (len(v) - 1))] for v, _, _ in roads)
    top = max(p99 * 1.5, 10)
    bins = [top * i / 60 for i in range(61)]
    for values, name, colour in roads:
        hist.hist([min(v, top) for v in values], bins=bins, color=colour, alpha=0.5,
                  label=f"{name}: median {median(values):.1f} ms, worst {values[-1]:.0f} ms")
    hist.set_xlim(0, top)
    hist.set_xlabel("latency after T (ms); x axis to 1.5 x the 99th percentile")
    hist.set_ylabel("firings")
    hist.legend(fontsize=8)
    hist.set_title(f"{len(roads[0][0])} firings a road, same run")
    for values, name, colour in roads:
        ys = [(i + 1) / len(values) for i in range(len(values))]
        cdf.step(values, ys, where="post", color=colour, label=name)
    cdf.set_xlabel("latency after T (ms)")
    cdf.set_ylabel("share of firings at or below")
    cdf.set_xlim(0, top)
    cdf.grid(True, alpha=0.3)
    cdf.legend(fontsize=8, loc="lower right")
    cdf.set_title("cumulative")
    fig.suptitle("From the moment T: the whole switch beside its floor")
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "firing.png"))
    plt.close(fig)


def ratio_lines(run):
    schedule_pairs = [
        ("load / raw read", run.series("bench_schedule", "BM_Load"),
         run.series("bench_schedule", "BM_LoadLimit")),
        ("FindNearestEvent / limit", run.series("bench_schedule", "BM_FindNearestEvent"),
         run.series("bench_schedule", "BM_FindNearestLimit")),
        ("arming run (fixed zone) / limit",
         run.series("bench_arming", "BM_ArmingRun", "/named_zone:0", SIZES),
         run.series("bench_arming", "BM_ArmingLimit", "", SIZES)),
        ("arming run named zone / fixed zone",
         run.series("bench_arming", "BM_ArmingRun", "/named_zone:1", SIZES),
         run.series("bench_arming", "BM_ArmingRun", "/named_zone:0", SIZES)),
    ]
    lines = ["cost over its limit, same run:"]
    for name, measured, limit in schedule_pairs:
        cells = [f"{n}: {measured[n] / limit[n]:.2f}x" for n in sorted(measured) if n in limit]
        lines.append(f"  {name:36} " + "  ".join(cells))
    lines.append("growth from each size to the next:")
    for name, measured, limit in schedule_pairs[:3]:
        for label, series in ((name.split(" /")[0], measured), ("  its limit", limit)):
            xs = sorted(series)
            cells = [f"{a}->{b}: {series[b] / series[a]:.1f}x" for a, b in zip(xs, xs[1:])]
            lines.append(f"  {label:36} " + "  ".join(cells))
    return lines


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "bench-results"
    run = Run(folder)
    lines = ratio_lines(run)
    print("\n".join(lines))
    with open(os.path.join(folder, "ratios.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "table.md"), "w") as f:
        f.write(table_markdown(run) + "\n")
    cost_plot(run)
    firing_plot(folder)
    if len(sys.argv) > 2:
        write_table(run, sys.argv[2])
        print(f"the table of this run is written into {sys.argv[2]}")


if __name__ == "__main__":
    main()
