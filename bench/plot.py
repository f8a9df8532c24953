#!/usr/bin/env python3
"""Prints the run's ratios (each cost over its limit, and the growth per tenfold step) into
ratios.txt and draws the run's figures from its JSON in bench-results/:
cost.png      load, FindNearestEvent and the arming run against entries, each beside its limit
              (log-log);
firing.png    the distribution of T -> profile applied latencies beside the switch floor and the
              service's own road.
Usage: bench/plot.py RESULTS_FOLDER"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def times(path, prefix, suffix=""):
    """{entries: milliseconds} of the runs named prefix/entries:N[suffix]."""
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    out = {}
    for run in runs:
        name = run["name"]
        if not name.startswith(prefix + "/entries:") or run.get("error_occurred"):
            continue
        rest = name[len(prefix + "/entries:"):]
        entries, _, tail = rest.partition("/")
        if ("/" + tail if tail else "") != suffix:
            continue
        out[int(entries)] = run["real_time"] * scale[run["time_unit"]]
    return out


def cost_plot(folder):
    schedule = os.path.join(folder, "bench_schedule.json")
    arming = os.path.join(folder, "bench_arming.json")
    series = [
        ("load", times(schedule, "BM_Load"), times(schedule, "BM_LoadLimit"),
         "raw read of the file", "tab:blue"),
        ("FindNearestEvent", times(schedule, "BM_FindNearestEvent"),
         times(schedule, "BM_FindNearestLimit"), "raw read + search in memory", "tab:orange"),
        ("arming run", times(arming, "BM_ArmingRun", "/named_zone:0"),
         times(arming, "BM_ArmingLimit"), "two raw reads + search and collection in memory",
         "tab:green"),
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
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("entries in the schedule")
    ax.set_ylabel("time per call (ms)")
    ax.set_title("Cost against its limit (Release, one run on a shared machine)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "cost.png"))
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


def ratio_lines(folder):
    schedule = os.path.join(folder, "bench_schedule.json")
    arming = os.path.join(folder, "bench_arming.json")
    pairs = [
        ("load / raw read", times(schedule, "BM_Load"), times(schedule, "BM_LoadLimit")),
        ("FindNearestEvent / limit", times(schedule, "BM_FindNearestEvent"),
         times(schedule, "BM_FindNearestLimit")),
        ("arming run (fixed zone) / limit", times(arming, "BM_ArmingRun", "/named_zone:0"),
         times(arming, "BM_ArmingLimit")),
        ("arming run named zone / fixed zone", times(arming, "BM_ArmingRun", "/named_zone:1"),
         times(arming, "BM_ArmingRun", "/named_zone:0")),
    ]
    lines = ["cost over its limit, same run:"]
    for name, measured, limit in pairs:
        cells = [f"{n}: {measured[n] / limit[n]:.2f}x" for n in sorted(measured) if n in limit]
        lines.append(f"  {name:36} " + "  ".join(cells))
    lines.append("growth per tenfold step of entries (linear is 10x):")
    for name, measured, limit in pairs[:3]:
        for label, series in ((name.split(" /")[0], measured), ("  its limit", limit)):
            xs = sorted(series)
            cells = [f"{a}->{b}: {series[b] / series[a]:.1f}x" for a, b in zip(xs, xs[1:])
                     if b == 10 * a]
            lines.append(f"  {label:36} " + "  ".join(cells))
    return lines


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "bench-results"
    lines = ratio_lines(folder)
    print("\n".join(lines))
    with open(os.path.join(folder, "ratios.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    cost_plot(folder)
    firing_plot(folder)


if __name__ == "__main__":
    main()
