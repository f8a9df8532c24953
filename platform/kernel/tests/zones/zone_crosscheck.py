#!/usr/bin/env python3
"""Cross-checks the handset's zone conversions against Python's zoneinfo.

For every offset change of each zone from 1990 to 2060: UTC to local one minute before, at
and one minute after the transition, and local to UTC one minute before, at and after both
local sides of it. Local moments in a spring-forward gap must map to the transition, those
of a repeated hour to their first run (zoneinfo's fold=0).
"""
import subprocess
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ZONES = ["Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
         "America/Santiago"]
EPOCH = datetime(1601, 1, 1)
TICKS = 10_000_000


def offset(zone, utc):
    return utc.astimezone(zone).utcoffset()


def transitions(zone):
    """UTC instants of each offset change, found by a daily scan and a bisection to the second."""
    day = timedelta(days=1)
    t = datetime(1990, 1, 1, tzinfo=timezone.utc)
    end = datetime(2061, 1, 1, tzinfo=timezone.utc)
    while t < end:
        if offset(zone, t) != offset(zone, t + day):
            lo, hi = t, t + day
            while hi - lo > timedelta(seconds=1):
                mid = lo + (hi - lo) / 2
                mid = mid.replace(microsecond=0)
                if mid <= lo:
                    break
                if offset(zone, mid) == offset(zone, lo):
                    lo = mid
                else:
                    hi = mid
            yield hi
        t += day


def ticks_utc(utc):
    return int((utc.replace(tzinfo=None) - EPOCH).total_seconds()) * TICKS


def ticks_local(naive):
    return int((naive - EPOCH).total_seconds()) * TICKS


def expected_utc(zone, naive, transition):
    first = naive.replace(tzinfo=zone, fold=0).astimezone(timezone.utc)
    if first.astimezone(zone).replace(tzinfo=None) != naive:
        return transition  # in the gap
    return first


def main():
    probe = sys.argv[1]
    queries, wanted = [], []
    minute = timedelta(minutes=1)
    for name in ZONES:
        zone = ZoneInfo(name)
        found = list(transitions(zone))
        # A zone without changes in the span is still checked, at a few plain moments.
        instants = found or [datetime(y, 6, 1, tzinfo=timezone.utc) for y in (1990, 2027, 2060)]
        for t in instants:
            for u in (t - minute, t, t + minute):
                queries.append(f"{name} u {ticks_utc(u)}")
                wanted.append(ticks_local(u.astimezone(zone).replace(tzinfo=None)))
            for side in (offset(zone, t - minute), offset(zone, t)):
                centre = (t + side).replace(tzinfo=None)
                for naive in (centre - minute, centre, centre + minute):
                    queries.append(f"{name} l {ticks_local(naive)}")
                    wanted.append(ticks_utc(expected_utc(zone, naive, t)))
        print(f"{name}: {len(found)} transitions")
    answers = subprocess.run([probe], input="\n".join(queries) + "\n", capture_output=True,
                             text=True, check=True).stdout.split()
    if len(answers) != len(queries):
        print(f"the probe answered {len(answers)} of {len(queries)} queries")
        return 1
    wrong = [(q, a, w) for q, a, w in zip(queries, answers, wanted) if a != str(w)]
    for q, a, w in wrong[:20]:
        print(f"mismatch: {q}: handset {a}, zoneinfo {w}")
    print(f"{len(queries) - len(wrong)} of {len(queries)} conversions agree")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
