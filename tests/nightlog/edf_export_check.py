#!/usr/bin/python3
"""Reads a night exported as EDF+ with MNE-Python, as a researcher would, and holds it against
the log it came from: the channel, its rate and its number of samples, and every annotation's
onset and text, found here from the log's own lines.

usage: edf_export_check.py NIGHT.edf LOG CHANNEL RATE SAMPLES [COUNTS_FILE UV_PER_COUNT ZERO]
SAMPLES "night": the night's seconds, its first record's to its last's and one more, at RATE.
UV_PER_COUNT 0: the samples are counts as they are (no unit to undo).
Exit 0 when everything matches, 1 with the differences, 77 when MNE is not installed."""
import re
import sys

try:
    import mne
    import numpy as np
except ImportError as missing:
    print(f"SKIP: MNE-Python is not installed ({missing}); Debian: apt-get install python3-mne")
    sys.exit(77)

SETTINGS = ["Rem_Threshold", "Flash_Duration", "Led_Delay", "Min_Rem_Interval", "Alarm_Count",
            "Alarm_Frequency", "Flash_Delay"]
# What a press did, by the mode it was made in (the button record's first field).
PRESSES = {0: "LEDs on by hand", 1: "answering a cue", 4: "stopping the alarm"}
TIMED = re.compile(r"^#([ 0-9]{2}) ([ 0-9][0-9]):([ 0-9][0-9]):([ 0-9][0-9]) (.*)$")


def expected_annotations(log_path):
    """(seconds of day, text) of every record but the level records, in the log's order. A
    purge record has no time: it takes the last one before it, or at the log's start the first
    after it."""
    lines = open(log_path, "rb").read().decode("ascii").split("\r\n")
    got, last, limits = [], None, None
    for line in lines:
        if not line.startswith("#"):
            continue
        if limits is not None:
            value = int(line.rsplit("=", 1)[1])
            got.append((last, f"{SETTINGS[limits]} = {value}"))
            limits = limits + 1 if limits + 1 < len(SETTINGS) else None
            continue
        if line.startswith("# File Purged, Limits Are:"):
            got.append((last, "File Purged"))
            values = line.split(":", 1)[1].split()
            got += [(last, f"{SETTINGS[i]} = {int(v)}") for i, v in enumerate(values)]
            continue
        timed = TIMED.match(line)
        if not timed:
            raise SystemExit(f"FAIL: the test cannot read the log line {line!r}")
        field, h, m, s, text = timed.groups()
        last = int(h) * 3600 + int(m) * 60 + int(s)
        got = [(last if at is None else at, what) for at, what in got]
        if text == "New Limits Are:":
            got.append((last, text))
            limits = 0
        elif text == "Button Pressed":
            got.append((last, "Button Pressed: " + PRESSES.get(int(field), "back to watching")))
        else:
            got.append((last, text))
    return got


def main():
    edf, log, channel, rate, samples = sys.argv[1:6]
    raw = mne.io.read_raw_edf(edf, preload=True, verbose="error")
    faults = []
    if raw.ch_names != [channel]:
        faults.append(f"channels {raw.ch_names}, not [{channel!r}]")
    if raw.info["sfreq"] != float(rate):
        faults.append(f"rate {raw.info['sfreq']} Hz, not {rate}")
    records = expected_annotations(log)
    if samples == "night":
        times = [at for at, _ in records]
        span = sum((b - a) % 86400 for a, b in zip(times, times[1:]))
        samples = (span + 1) * int(rate)
    if raw.n_times != int(samples):
        faults.append(f"{raw.n_times} samples, not {samples}")
    start = raw.info["meas_date"]
    start_of_day = start.hour * 3600 + start.minute * 60 + start.second + start.microsecond / 1e6
    want = []
    for at, text in records:
        onset = (at - start_of_day) % 86400
        want.append((round(onset, 3), text))
    have = [(round(float(a["onset"]), 3), a["description"]) for a in raw.annotations]
    if sorted(have) != sorted(want):
        missing = sorted(set(want) - set(have))[:10]
        extra = sorted(set(have) - set(want))[:10]
        faults.append(f"annotations: {len(have)} read, {len(want)} in the log; "
                      f"missing {missing}, not in the log {extra}")
    if len(sys.argv) > 6:
        counts_file, uv, zero = sys.argv[6], float(sys.argv[7]), float(sys.argv[8])
        counts = np.array([int(l) for l in open(counts_file) if l.strip() and l[0] != "#"])
        data = raw.get_data()[0]
        # MNE gives volts for a channel in uV, the values as they are otherwise.
        values = (data * 1e6 / uv + zero) if uv > 0 else data
        same = int(np.sum(np.round(values[:len(counts)]) == counts))
        if same != len(counts):
            faults.append(f"{same} of {len(counts)} samples are the recording's")
    if faults:
        print("FAIL: " + "; ".join(faults))
        return 1
    print(f"PASS: {edf}: {raw.ch_names[0]} at {raw.info['sfreq']} Hz, {raw.n_times} samples, "
          f"{len(have)} annotations as in {log}")
    return 0


sys.exit(main())
