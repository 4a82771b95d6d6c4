#!/usr/bin/env python3
"""The device rig's judge: reads what one boot of the emulated PC left in OUT and prints one
line per check with its figure and pass, fail or skipped.

    analyse.py --out OUT --sim SOMNILUMINA_SIM [--mode short|full] [--accel tcg|kvm]

OUT holds the parallel port's trace (qemu's parallel_ioport_write), the WAV files of the AC97
and USB sound cards, the host's log of the control line (host-events) and the guest's runs
(OUT/runs/NAME: transcript, timing, actions, somni.out). Python's standard library only.

Exit status 1 when any check fails.
"""
import argparse
import bisect
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import wave

TIMER_INPUT_HZ = 1193182
ALARM_FREQUENCY = 400
FLASH_DELAY_MS = 200
LED_ON, LED_OFF = 0x01, 0x00
ADAPTER_MAX = 1023  # the goggles' adapter range in the guest driver (0..1023)
Port_Retry_S = 5.0  # how often the monitor tries a port that is not free (Parport_Retry_Ns)

ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>]")
STATUS = re.compile(r"^(R | {2})([ \-\d]{3})([ \-\d]{3})([ \d]{6})([ \d]{3}):([ \d]{2}):([ \d]{2})\.([ \d]{2})$")
OUT_OF_WINDOW = re.compile(r"^Reading =([ \-\d]{4}) Goggles not connected or to far from your eye\?$")


# ---------------------------------------------------------------------------------------------
# Reading the results


class Run:
    """One run of a program in the guest: its terminal lines with times, its actions, its log."""

    def __init__(self, directory):
        self.dir = directory
        self.name = os.path.basename(directory)
        self.present = os.path.isfile(os.path.join(directory, "actions"))
        self.lines = []    # (time, text)
        self.actions = []  # (time, text)
        self.log = ""
        if not self.present:
            return
        with open(os.path.join(directory, "actions")) as f:
            for line in f:
                time, _, text = line.rstrip("\n").partition(" ")
                self.actions.append((float(time), text))
        data = b""
        if os.path.isfile(os.path.join(directory, "transcript")):
            with open(os.path.join(directory, "transcript"), "rb") as f:
                data = f.read()
        offsets, times = [], []
        if os.path.isfile(os.path.join(directory, "timing")):
            with open(os.path.join(directory, "timing")) as f:
                for line in f:
                    time, offset = line.split()
                    times.append(float(time))
                    offsets.append(int(offset))
        start = 0
        while start < len(data):
            end = data.find(b"\n", start)
            if end < 0:
                end = len(data)
            # A line is there once its last byte has come.
            chunk = bisect.bisect_right(offsets, end) - 1
            time = times[chunk] if chunk >= 0 else 0.0
            raw = data[start:end]
            for part in raw.split(b"\r"):
                text = ANSI.sub(b"", part).decode("latin-1")
                if text:
                    self.lines.append((time, text))
            start = end + 1
        if os.path.isfile(os.path.join(directory, "somni.out")):
            with open(os.path.join(directory, "somni.out"), "rb") as f:
                self.log = f.read().decode("latin-1")

    def action_time(self, prefix, nth=0):
        found = [t for t, text in self.actions if text.startswith(prefix)]
        return found[nth] if len(found) > nth else None

    def exit_code(self):
        for _, text in self.actions:
            if text.startswith("exit "):
                return int(text.split()[1])
        return None

    def lines_between(self, start, end):
        return [(t, text) for t, text in self.lines if start <= t < end]

    def first_line_time(self, needle, after=0.0):
        for t, text in self.lines:
            if t >= after and needle in text:
                return t
        return None


def status_fields(text):
    match = STATUS.match(text)
    if not match:
        return None
    return {"reading": int(match.group(2)), "level": int(match.group(3))}


def reading_shown(text):
    fields = status_fields(text)
    if fields:
        return fields["reading"]
    match = OUT_OF_WINDOW.match(text)
    return int(match.group(1)) if match else None


GUEST_RUNS = "/tmp/runs/"


def read_host_events(out):
    """(host time, text) of the control line, and the host time of each run's start."""
    events, syncs = [], {}
    path = os.path.join(out, "host-events")
    if os.path.isfile(path):
        with open(path) as f:
            for line in f:
                time, _, text = line.rstrip("\n").partition(" ")
                events.append((float(time), text))
                if text.startswith("HIL-SYNC "):
                    # A run's folder under the guest's /tmp/runs: NAME, or NAME/INNER for a
                    # program that a run started beside its own (which does not end the run).
                    path = text.split()[1]
                    syncs[path[len(GUEST_RUNS):] if path.startswith(GUEST_RUNS) else
                          os.path.basename(path)] = float(time)
    return events, syncs


TRACE = re.compile(r"^\d+@(\d+\.\d+):parallel_ioport_write write \[\w+\] addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")


def read_data_writes(out):
    """Host time and value of every write of the parallel port's data register."""
    writes = []
    path = os.path.join(out, "parallel.trace")
    if not os.path.isfile(path):
        return None
    with open(path) as f:
        for line in f:
            match = TRACE.match(line)
            if match and int(match.group(2), 16) == 0:
                writes.append((float(match.group(1)), int(match.group(3), 16)))
    return writes


# ---------------------------------------------------------------------------------------------
# The tone in a WAV file


def read_wav_mono(path):
    """(rate, samples as a list of ints) of the first channel; None when there is no audio."""
    if not os.path.isfile(path) or os.path.getsize(path) <= 44:
        return None
    with open(path, "rb") as f:
        data = f.read()
    try:
        with wave.open(path, "rb") as w:
            rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
    except (wave.Error, EOFError):
        rate, channels, width = 44100, 2, 2
    if width != 2:
        return None
    # qemu writes the sizes in the header when it closes the file; read the samples from the
    # data chunk's start whatever the header says, so that a file cut short still counts.
    start = data.find(b"data")
    start = start + 8 if start >= 0 else 44
    body = data[start:]
    count = len(body) // 2
    samples = struct.unpack("<%dh" % count, body[: count * 2])
    return rate, list(samples[::channels])


def bursts(rate, samples, threshold=300, gap_s=0.02, shortest_s=0.03):
    """Stretches of sound: (start s, end s) where the signal exceeds the threshold, with gaps
    shorter than gap_s bridged."""
    block = max(1, rate // 1000)  # 1 ms blocks
    loud = []
    for i in range(0, len(samples), block):
        chunk = samples[i:i + block]
        loud.append(max(chunk) > threshold or -min(chunk) > threshold)
    found = []
    start = None
    quiet = 0
    gap_blocks = int(gap_s * rate / block)
    for index, is_loud in enumerate(loud):
        if is_loud:
            if start is None:
                start = index
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet > gap_blocks:
                found.append((start, index - quiet + 1))
                start, quiet = None, 0
    if start is not None:
        found.append((start, len(loud) - quiet))
    seconds = block / float(rate)
    return [(a * seconds, b * seconds) for a, b in found if (b - a) * seconds >= shortest_s]


def pitch_hz(rate, samples, start_s, end_s):
    """Frequency by zero crossings between the first and the last crossing of the stretch."""
    a, b = int(start_s * rate), int(end_s * rate)
    part = samples[a:b]
    if len(part) < 4:
        return None
    mean = sum(part) / len(part)
    crossings = []
    previous = part[0] - mean
    for i in range(1, len(part)):
        value = part[i] - mean
        if (previous < 0) != (value < 0):
            crossings.append(i)
        previous = value
    if len(crossings) < 3:
        return None
    periods = (len(crossings) - 1) / 2.0
    return periods * rate / (crossings[-1] - crossings[0])


# ---------------------------------------------------------------------------------------------
# The sim on the same trace and presses


def sim_script(run, trace_path, anchors=None):
    """A script for somnilumina-sim with the keys, lines, presses and sensor of a guest run.

    Steps that the guest's driver took after it saw a text ('seen "TEXT"' in its actions) keep
    their distance to that text: anchors[i] is the sim's time of the i-th text seen. Without
    the anchor the script stops there; the second result is then the index of the text wanted
    (else None)."""
    anchors = anchors or {}
    lines = ["start 22:00:00.00", "sensor 0 steady 120"]
    current = "steady 120"
    press = None
    last = 0.0
    shift = 0.0
    seen = 0
    for time, text in run.actions:
        if text.startswith('seen "') and text != 'seen ""':
            if seen not in anchors:
                # Long enough for the sim to get to the text, whenever it comes there.
                lines.append("end %.3f" % (last + shift + 600))
                return "\n".join(lines) + "\n", seen
            shift = anchors[seen] - time
            seen += 1
            continue
        time += shift
        t = "%.3f" % time
        last = max(last, time - shift)
        words = text.split()
        if not words:
            continue
        if words[0] == "key":
            lines.append("at %s key %s" % (t, words[1]))
        elif words[0] == "line":
            lines.append("at %s line %s" % (t, text[len("line "):]))
        elif text == "button down":
            press = time
        elif text == "button up" and press is not None:
            lines.append("at %.3f button %.3f" % (press, time - press))
            press = None
        elif words[0] == "sensor":
            if words[1] == "value":
                current = "steady %s" % words[2]
            elif words[1] == "raw":
                current = "steady %d" % round(int(words[2]) * 255 / ADAPTER_MAX)
            elif words[1] == "file":
                current = "file %s" % trace_path
            elif words[1] == "alternate":
                current = "alternate %s %s" % (words[2], words[3])
            lines.append("sensor %s %s" % (t, current))
        elif text == "unplug":
            lines.append("sensor %s value 0" % t)
        elif text == "plug":
            # The driver goes on with the source it had; a file goes on where it would be.
            if current.startswith("file"):
                lines.append("sensor %s value 0" % t)
            else:
                lines.append("sensor %s %s" % (t, current))
    lines.append("end %.3f" % (last + shift + 5))
    return "\n".join(lines) + "\n", None


def sim_text_time(transcript, needle, after):
    """When the sim wrote the first needle at or after offset `after`: the time of day of the
    status line of that pass (before an event line, after a button record), in seconds from
    the script's start (22:00:00.00). Also the offset past the needle."""
    at = transcript.find(needle, after)
    if at < 0:
        return None, after
    line_start = transcript.rfind("\n", 0, at) + 1
    button = transcript[line_start:line_start + 2] == "# " and "Button Pressed" in needle
    lines = transcript[at:].split("\n")[1:] if button else reversed(
        transcript[:line_start].split("\n"))
    for line in lines:
        fields = STATUS.match(line.rstrip("\r"))
        if fields:
            hour, minute, second, hundredths = (int(fields.group(i)) for i in range(5, 9))
            return (hour - 22) * 3600 + minute * 60 + second + hundredths / 100.0, at + len(needle)
    return 0.0, at + len(needle)


RECORD = re.compile(r"^#(?:   ?\d?\d: ?\d?\d: ?\d?\d (.*)| (\d) [ \d]\d: ?\d?\d: ?\d?\d Button Pressed|(.*File Closed))$")


def event_records(log):
    """The log's records in order, without times and levels: what a night did."""
    found = []
    for line in log.replace("\r", "").split("\n"):
        if line.startswith("#   ") and re.match(r"^#   [ \d]\d:[ \d]\d:[ \d]\d ", line):
            found.append(line[13:].strip())
        elif re.match(r"^# \d [ \d]\d:[ \d]\d:[ \d]\d Button Pressed$", line):
            found.append("Button Pressed in mode %s" % line[2])
        elif line.endswith("File Closed"):
            found.append("File Closed")
    return found


# ---------------------------------------------------------------------------------------------
# The checks


class Table:
    def __init__(self):
        self.rows = []

    def add(self, name, figure, result):
        """result: True (pass), False (fail) or None (skipped)."""
        word = {True: "pass", False: "fail", None: "skipped"}[result]
        self.rows.append((name, figure, word, result))

    def failed(self):
        return [r for r in self.rows if r[3] is False]

    def print(self, heading):
        print(heading)
        width = max([len(r[0]) for r in self.rows] + [5])
        print("%-*s  %s" % (width, "check", "figure: result"))
        for name, figure, word, _ in self.rows:
            print("%-*s  %s: %s" % (width, name, figure, word))


def check_boot(out, table):
    runs = os.path.join(out, "runs")
    lsmod = os.path.join(runs, "lsmod")
    if not os.path.isfile(lsmod):
        table.add("boot and drivers", "the guest sent no results (see console.log)", False)
        return False
    with open(lsmod) as f:
        loaded = {line.split()[0] for line in f if line.strip()}
    wanted = ["uinput", "evdev", "parport_pc", "ppdev", "snd_intel8x0", "snd_usb_audio"]
    missing = [m for m in wanted if m not in loaded]
    seconds = ""
    if os.path.isfile(os.path.join(out, "boot-seconds")):
        with open(os.path.join(out, "boot-seconds")) as f:
            seconds = "guest session %s s; " % f.read().strip()
    figure = seconds + ("all of " + " ".join(wanted) if not missing else "missing " + " ".join(missing))
    table.add("boot and drivers", figure, not missing)
    return True


def check_goggles(main, table):
    if not main.present:
        for name in ("goggles found (evdev)", "sensor scaling 0..1023", "sensor follows the trace"):
            table.add(name, "main run missing", None)
        return
    start = main.action_time("mark in-window")
    end = main.action_time("mark unplug") or main.action_time("exit") or 1e9
    shown = main.lines_between((start or 0) + 0.5, end)
    lost = sum(1 for _, text in shown if OUT_OF_WINDOW.match(text))
    status = sum(1 for _, text in shown if status_fields(text))
    table.add("goggles found (evdev)",
              "%d not-connected lines among %d status lines while the driver ran" % (lost, status),
              start is not None and status > 100 and lost == 0)

    # The adapter's bottom, top and middle, each held for 2 s: what the status line shows.
    figures, ok = [], True
    for mark, raw in (("scale-bottom", 0), ("scale-top", ADAPTER_MAX), ("scale-middle", 512)):
        t0 = main.action_time("mark " + mark)
        if t0 is None:
            figures.append("%d: no mark" % raw)
            ok = False
            continue
        values = [reading_shown(text) for _, text in main.lines_between(t0 + 0.6, t0 + 2.0)]
        values = [v for v in values if v is not None]
        expected = round(raw * 255 / ADAPTER_MAX)
        got = statistics.mode(values) if values else None
        figures.append("%d shows %s (want %d)" % (raw, got, expected))
        ok = ok and bool(values) and all(v == expected for v in values)
    table.add("sensor scaling 0..1023", "; ".join(figures), ok)


def check_trace_follow(main, trace, table):
    """The readings on the status line during the REM recording are the trace's samples: at one
    constant lag (the time from the sample to the line's arrival), within one sample."""
    name = "sensor follows the trace"
    t_file = next((t for t, text in main.actions if text.startswith("sensor file")), None)
    if not main.present or t_file is None or trace is None:
        table.add(name, "no REM segment in the main run", None)
        return
    words = next(text for t, text in main.actions if text.startswith("sensor file")).split()
    start_sample = int(words[-1]) if "from" in words else int(-(-t_file * 100 // 1))
    end = main.action_time("button down", 1) or 1e9
    points = []
    for t, text in main.lines_between(t_file + 0.5, end):
        fields = status_fields(text)
        if fields:
            points.append((int(t * 100) - start_sample, fields["reading"]))
    if len(points) < 100:
        table.add(name, "%d status lines during the recording" % len(points), False)
        return
    best = (0, 0)
    for lag in range(-5, 30):
        matched = sum(1 for k, v in points if v in trace[max(0, k - lag - 1):max(0, k - lag + 2)])
        best = max(best, (matched, lag))
    matched, lag = best
    ok = matched >= 0.99 * len(points) and -2 <= lag <= 20
    table.add(name, "%d of %d readings are the trace's sample at a lag of %d ms (+/- 10 ms)" % (
        matched, len(points), lag * 10), ok)


# The answers F3's prompts take, in the order it asks; the two that the checks need.
F3_ORDER = ("Rem Threshold", "Flash Duration", "Led Delay", "Min Rem Interval", "Alarm Count",
            "Alarm Frequency", "Flash Delay")


def settings_at(run, time):
    """Alarm_Frequency and Flash_Delay in force at a run's time, from the run's own plan: the
    rig's defaults (what a fresh monitor must start with) until F3, then the answers the driver
    typed at F3's prompts, each from the moment it was typed (an empty or non-numeric answer
    keeps the value). Never from what the monitor shows: a monitor that shows a wrong value
    must not make its wrong flashes right."""
    values = {"Alarm Frequency": ALARM_FREQUENCY, "Flash Delay": FLASH_DELAY_MS}
    asked = None
    for t, text in run.actions:
        if t > time:
            break
        if text == "key F3":
            asked = 0
        elif text.startswith("line") and asked is not None:
            answer = text[len("line"):].strip()
            if asked < len(F3_ORDER) and F3_ORDER[asked] in values and answer.isdigit():
                values[F3_ORDER[asked]] = int(answer)
            asked += 1
            if asked >= len(F3_ORDER):
                asked = None
    return values


def run_windows(syncs):
    """Each run's span in host time: from its start to the next run's start."""
    order = sorted(((name, t) for name, t in syncs.items() if "/" not in name),
                   key=lambda item: item[1])
    return {name: (start, order[i + 1][1] if i + 1 < len(order) else float("inf"))
            for i, (name, start) in enumerate(order)}


def run_writes(writes, windows, name):
    """The data register writes of one run, in the run's own time."""
    start, end = windows[name]
    return [(t - start, v) for t, v in writes if start <= t < end]


def flash_periods(writes):
    """(start, on time) of every stretch with line D0 high and (start, off time) of every
    stretch with it low, between successive writes that change it. The line is low when the
    run starts (every run ends with 00h): the stretch from the start to the first change has
    no write at its start and is not measured."""
    changes = [(None, 0)]
    for time, value in writes:
        bit = value & 1
        if changes[-1][1] != bit:
            changes.append((time, bit))
    on, off = [], []
    for (t0, bit), (t1, _) in zip(changes, changes[1:]):
        if t0 is not None:
            (on if bit else off).append((t0, t1 - t0))
    return on, off


# An on-time is Flash_Delay within 5 ms. Where the emulated PC is a TCG one, its one CPU is the
# host's to share: a flash now and then comes out several ms long whatever the monitor does
# (seen up to 15.6 ms under host load, 1 flash in 100), so there each on-time is held to 25 ms
# and their median to 2 ms, which a lit line for the rest of each pass (an inverted LED bit,
# about +9 ms) still fails; the 5 ms hold for every flash where the PC runs under KVM.
ON_TOLERANCE_S = {"kvm": 0.005, "tcg": 0.025}
ON_MEDIAN_TOLERANCE_MS = 2.0
# An off-time between two flashes of one train is Flash_Delay and the rest of the pass (the
# sample, the status line: about 10 ms; a pass that also appends a record to the log, some
# 50 ms now and then under TCG): each at least Flash_Delay and at most OFF_TOLERANCE_S over
# it, their median at most OFF_MEDIAN_OVER_MS over it, which an off-time 30 ms too long fails. A dark stretch longer than TRAIN_GAP times Flash_Delay is between two trains (a mode
# change, the wait for a REM event) and has no upper bound.
OFF_TOLERANCE_S = {"kvm": 0.075, "tcg": 0.075}
OFF_MEDIAN_OVER_MS = 20.0
TRAIN_GAP = 1.5
# Host and guest times of one moment differ by the control line's delay; a typed answer is on
# the screen (echoed) a moment before the program takes it.
END_ALLOWANCE_S = 0.1


def judge_flashes(run, writes, tolerance=ON_TOLERANCE_S["kvm"],
                  off_tolerance=OFF_TOLERANCE_S["kvm"]):
    """The LED writes of one run of the monitor against its settings: every on-time within
    tolerance (s) of the Flash_Delay in force, every off-time within a train at least
    Flash_Delay and at most off_tolerance over it, every value 00h or 01h. A pass cut short by
    an end request (a signal: its delays take no time) may be shorter. Gives (faults, on-times
    less Flash_Delay in ms, off-times within trains less Flash_Delay in ms); the last write is
    judged for every program (check_leds)."""
    faults = []
    ends = [t for t, text in run.actions if text.startswith("signal ")]
    cut_from = min(ends) - END_ALLOWANCE_S if ends else float("inf")
    on, off = flash_periods(writes)
    on_ms, off_ms = [], []
    for start, length in on:
        delay = settings_at(run, start + END_ALLOWANCE_S)["Flash Delay"] / 1000.0
        if start + length >= cut_from:
            if length > delay + tolerance:
                faults.append("on %.1f ms at %.2f s (cut by the end, Flash Delay %d)" % (
                    length * 1000, start, delay * 1000))
            continue
        on_ms.append((length - delay) * 1000)
        if abs(length - delay) > tolerance:
            faults.append("on %.1f ms at %.2f s (Flash Delay %d)" % (length * 1000, start,
                                                                   delay * 1000))
    for start, length in off:
        delay = settings_at(run, start + END_ALLOWANCE_S)["Flash Delay"] / 1000.0
        if start + length >= cut_from:
            continue
        if length < delay:
            faults.append("off %.1f ms at %.2f s (Flash Delay %d)" % (length * 1000, start,
                                                                    delay * 1000))
        elif length <= TRAIN_GAP * delay:
            off_ms.append((length - delay) * 1000)
            if length > delay + off_tolerance:
                faults.append("off %.1f ms at %.2f s (Flash Delay %d, at most %d over)" % (
                    length * 1000, start, delay * 1000, off_tolerance * 1000))
    odd = sorted({v for _, v in writes if v not in (LED_ON, LED_OFF)})
    if odd:
        faults.append("values %s" % "/".join("%02Xh" % v for v in odd))
    return faults, on_ms, off_ms


# Runs whose LED writes wait on purpose behind another program's claim: judged by their own row.
CONTENDED_RUNS = {"second_port", "lp_second"}
LEDS_MAY_BE_LIT = "LEDs may be lit"


def said_leds_may_be_lit(run):
    """The monitor said, on its last screen line, that its last LED byte did not reach the port."""
    return any(LEDS_MAY_BE_LIT in text for _, text in run.lines[-3:])


def devices_log(run):
    path = os.path.join(run.dir, "devices.log")
    if not os.path.isfile(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


# F1 to the monitor's last screen line: its ordinary end (about 1 s) and the port's wait for the
# last LED byte (1 s) at most.
SCREEN_END_AFTER_F1_S = 2.5


def check_second_port(run, writes, syncs, out, table):
    """A claim sleeping on the second port holds ppdev's one lock: the monitor's LED writes on
    the first port wait for it, its passes must not; the stall is said in the devices log; and
    F1 during a second such stall ends the night at once, the last screen line saying that the
    LEDs may be lit when the last byte did not reach the port."""
    name = "claim sleeping on a second port"
    if not run.present:
        missing = os.path.isfile(os.path.join(out, "runs", "second-port-missing"))
        table.add(name, "no second parallel port in the guest" if missing else "run missing", None)
        return
    judge_sleeping_claim(run, writes, syncs, name, table)


def judge_sleeping_claim(run, writes, syncs, name, table, before="", also=True,
                         claimed_ok=False, stalls=1):
    """The row of a run where another program's claim sleeps on the second port while the
    monitor flashes the LEDs on the first; BEFORE opens its figures, ALSO is what the caller
    judged of the rest; with CLAIMED_OK the claim may end by getting the port; STALLS is how
    many stalls the devices log must say."""
    t_wait = run.action_time("spawn waiter ")
    f1 = run.action_time("key F1")
    waiter = read_claimer(os.path.join(run.dir, "waiter.out"))
    _, gave_up = claimer_said(waiter, "given up after ")
    if gave_up is None and claimed_ok:
        _, gave_up = claimer_said(waiter, "claimed ")  # "claimed DEVICE after S s"
    if t_wait is None or f1 is None or gave_up is None or writes is None or run.name not in syncs:
        table.add(name, before + "the sleeping claim did not happen (waiter: %s)" % (
            gave_up or "; ".join(t for _, t in waiter[-2:]) or "no output"), False)
        return
    slept = float(gave_up.split()[3])
    # From before the claim to past its end: the first line after a stall closes the gap.
    gap, _ = status_gaps(run, t_wait - 1.0, t_wait + slept + 1.0)
    bound = pass_bound(run, t_wait)
    t0 = syncs[run.name]
    mine = [(t - t0, v) for t, v in writes if 0 <= t - t0 < f1]
    times = [t for t, _ in mine if t_wait - 1.0 <= t < t_wait + slept + 1.0]
    stall = max([b - a for a, b in zip(times, times[1:])] or [0.0])
    log = devices_log(run)
    stall_lines = [line for line in log.splitlines() if "stalled" in line and "parport0" in line]
    t_last = run.lines[-1][0] if run.lines else None
    t_exit = run.action_time("exit")
    lit = said_leds_may_be_lit(run)
    run_writes_all = [(t - t0, v) for t, v in writes if 0 <= t - t0 < (t_exit or f1) + 5]
    last = run_writes_all[-1][1] if run_writes_all else None
    honest = last == LED_OFF or lit
    ended = t_last is not None and t_last - f1 <= SCREEN_END_AFTER_F1_S and "File Closed" in run.log
    ok = gap is not None and gap <= bound and stall >= 0.5 * slept and len(stall_lines) >= stalls and \
        ended and honest and also
    table.add(name, before + "claim slept %.1f s; longest pass %s (at most %.2f s); LEDs stalled %.1f s; "
              "devices log: %s; last screen line %s after F1%s; last LED write %s; process "
              "ended %s after F1" % (
                  slept, ("%.2f s" % gap) if gap is not None else "none", bound, stall,
                  ("%s%s" % ("" if stalls == 1 else "%d stall lines, the first: " %
                              len(stall_lines), stall_lines[0].split(": ", 1)[-1][:120]))
                  if stall_lines else "no stall line",
                  ("%.1f s" % (t_last - f1)) if t_last is not None else "never",
                  ", it says the LEDs may be lit" if lit else "",
                  ("%02Xh" % last) if last is not None else "none",
                  ("%.1f s" % (t_exit - f1)) if t_exit is not None else "never"), ok)


# The byte of the rig's print through lp on the second port. qemu's trace does not say which
# port a write went to: in and just before that run, these bytes are lp's, not the LEDs'.
LP_PRINT_BYTE = 0x55
LP_RUN = "lp_second"
# The least time the claim must sleep behind lp (its time slice, 1 s, set by the rig): more
# than the monitor's 0.5 s before it says that the LEDs stalled.
LP_BEHIND_MIN_S = 0.6


def take_lp_print(writes, syncs):
    """The data register writes without the print's bytes, and how many of the print's bytes
    were written while the print's run ran (None without the run)."""
    if writes is None or LP_RUN not in syncs:
        return writes, None
    start, end = run_windows(syncs)[LP_RUN]
    # The print starts a second before its run, after the run before has ended.
    begin = start - 10.0
    kept = [(t, v) for t, v in writes if not (v == LP_PRINT_BYTE and begin <= t < end)]
    printed = sum(1 for t, v in writes if v == LP_PRINT_BYTE and start <= t < end)
    return kept, printed


def read_lp_print(out):
    """What the guest noted of the print: (its notes, lp bound to the second port, the print
    still running when the run ended, [names of the port's active device at each look from the
    print's start to the run's end])."""
    notes, looks = "", []
    path = os.path.join(out, "runs", "lp-second")
    if os.path.isfile(path):
        with open(path, errors="replace") as f:
            notes = f.read()
    bound = re.search(r"^lp\d*$", notes, re.M) is not None
    start = re.search(r"^print start ([0-9.]+)", notes, re.M)
    still = re.search(r"^print still running at ([0-9.]+)", notes, re.M)
    path = os.path.join(out, "runs", "lp-second-active")
    if start and os.path.isfile(path):
        until = float(still.group(1)) if still else float("inf")
        with open(path, errors="replace") as f:
            for line in f:
                words = line.split()
                try:
                    t = float(words[0])
                except (ValueError, IndexError):
                    continue
                # The first half second: lp's open and the start of its write.
                if float(start.group(1)) + 0.5 <= t <= until:
                    looks.append(words[1] if len(words) > 1 else "?")
    return notes, bound, still is not None, looks


def check_lp_second(run, writes, syncs, printed, out, table):
    """The kernel's lp driver bound to the second port and holding it for one long print while
    another program's claim sleeps on that port: the same stall of the LED writes on the first
    port as behind a program's claim, judged as that row is; and the print must have held the
    port for the whole run (lp the port's active device at every look, the print still running
    when the run ended, its bytes reaching the port)."""
    name = "claim sleeping on a port lp holds"
    notes, bound, still, looks = read_lp_print(out)
    if not run.present:
        table.add(name, "run missing (the full form's)%s" % (
            (": " + notes.strip()[:100]) if notes else ""), None)
        return
    # The waiter sleeps behind the first program, then behind lp, which had been waiting
    # before it: from the first's release to the waiter's claim, lp holds the port.
    released, _ = claimer_said(read_claimer(os.path.join(run.dir, "first.out")), "released ")
    claimed, _ = claimer_said(read_claimer(os.path.join(run.dir, "waiter.out")), "claimed ")
    behind_lp = claimed - released if claimed is not None and released is not None else None
    users = sorted(set(looks))
    also = bound and still and bool(printed) and behind_lp is not None and \
        behind_lp >= LP_BEHIND_MIN_S and all(n in ("lp", "ppdev1") for n in users) and \
        "lp" in users
    before = "lp %s; the print %s, %s bytes of it during the run, the port's users at the " \
        "looks %s; claim behind lp %s; " % (
            "bound to the second port" if bound else "not bound to the second port",
            "still running when the run ended" if still else "ended before the run did",
            printed if printed is not None else "no", "/".join(users) or "none",
            ("%.2f s" % behind_lp) if behind_lp is not None else "never")
    # Two claims sleep, the second cut short by the end: each stall said.
    judge_sleeping_claim(run, writes, syncs, name, table, before, also, claimed_ok=True,
                         stalls=2)


def check_lp_beside(run, writes, syncs, out, table):
    """The kernel's lp driver registered on the goggles' port (not holding it): the monitor must
    read the kernel's list of the port's users, claim the port shared with the driver (an
    exclusive claim is refused while a driver is registered) and say so in the devices log; the
    LEDs flash."""
    name = "beside the kernel's lp driver"
    load = ""
    if os.path.isfile(os.path.join(out, "runs", "lp-load")):
        with open(os.path.join(out, "runs", "lp-load"), errors="replace") as f:
            load = f.read()
    if not run.present:
        table.add(name, "run missing%s" % ((": " + load.strip()[:100]) if load else ""), None)
        return
    registered = re.search(r"^lp\d*$", load, re.M) is not None
    ons = []
    if writes is not None and run.name in syncs:
        windows = run_windows(syncs)
        ons = [t for t, v in run_writes(writes, windows, run.name) if v & 1]
    shared = "shared with the kernel's lp driver" in devices_log(run)
    ok = registered and len(ons) >= 5 and shared and run.exit_code() == 0 and \
        "File Closed" in run.log
    table.add(name, "lp %s on the port; %d LED flashes; devices log %s; exit %s" % (
        "registered" if registered else "not registered", len(ons),
        "says the port is shared with lp" if shared else "says nothing of sharing",
        run.exit_code()), ok)


# A night's devices log with both sound cards in the machine: kilobytes (the sound library's
# scan of the devices, a hundred lines every few seconds, folded), never megabytes.
NIGHT_DEVICES_LOG_MAX_BYTES = 64 * 1024


def check_devices_log_growth(run, table):
    name = "devices log over a night"
    if not run.present:
        table.add(name, "run missing", None)
        return
    log = devices_log(run)
    t_exit = run.action_time("exit") or 0
    folds = re.findall(r"the same (\d+) lines again, (once|\d+ times)", log)
    counted = {}
    for lines, times in folds:
        counted[int(lines)] = counted.get(int(lines), 0) + (1 if times == "once" else
                                                            int(times.split()[0]))
    biggest = max(counted, key=lambda lines: lines * counted[lines]) if counted else None
    ok = bool(log) and len(log.encode()) <= NIGHT_DEVICES_LOG_MAX_BYTES and \
        "File Closed" in run.log
    table.add(name, "%d bytes, %d lines in %.0f s (at most %d KB); %d fold lines%s" % (
        len(log.encode()), log.count("\n"), t_exit, NIGHT_DEVICES_LOG_MAX_BYTES // 1024,
        len(folds), (", most of them the %d-line block, counted %d times" % (
            biggest, counted[biggest]))
        if biggest else ""), ok)


def monitor_runs(runs):
    return [r for r in runs if r.present and any(
        text == "start somnilumina" for _, text in r.actions)]


def check_leds(main, runs, writes, syncs, table, accel="tcg"):
    name = "LED flashing at Flash Delay"
    if writes is None or "main" not in syncs or not main.present:
        table.add(name, "no parallel trace or no main run", None)
        table.add("last LED write 00h", "no parallel trace or no main run", None)
        table.add("button: record and mode", "no parallel trace or no main run", None)
        return
    tolerance = ON_TOLERANCE_S.get(accel, ON_TOLERANCE_S["tcg"])
    off_tolerance = OFF_TOLERANCE_S.get(accel, OFF_TOLERANCE_S["tcg"])
    windows = run_windows(syncs)
    faults, all_on, all_off, flashed = [], [], [], 0
    lasts, unlit = [], []
    for run in runs:
        label = run.name
        if label not in windows:
            continue
        mine = run_writes(writes, windows, label)
        if not mine:
            continue
        if mine[-1][1] != LED_OFF and not said_leds_may_be_lit(run):
            unlit.append("%s %02Xh" % (label, mine[-1][1]))
        lasts.append(label)
        if run not in monitor_runs([run]) or run.name in CONTENDED_RUNS:
            continue  # the check program flashes at its own pace; a stall has its own row
        found, on_ms, off_ms = judge_flashes(run, mine, tolerance, off_tolerance)
        faults += ["%s: %s" % (label, f) for f in found]
        all_on += on_ms
        all_off += off_ms
        flashed += 1
    if len(all_on) < 5 or len(all_off) < 5:
        table.add(name, "%d on-times and %d off-times in the runs of the monitor" % (
            len(all_on), len(all_off)), False)
    else:
        median = statistics.median(all_on)
        off_median = statistics.median(all_off)
        if accel != "kvm" and abs(median) > ON_MEDIAN_TOLERANCE_MS:
            faults.insert(0, "on-times' median %+.1f ms" % median)
        if off_median > OFF_MEDIAN_OVER_MS:
            faults.insert(0, "off-times' median %+.1f ms" % off_median)
        over = sum(1 for x in all_on if abs(x) > 5.0)
        rule = ("each within 5 ms" if accel == "kvm" else
                "%s: median within 2 ms, each within %d ms" % (accel.upper(), tolerance * 1000))
        table.add(name, "%d runs, %d flashes: on Flash Delay %+.1f..%+.1f ms, median %+.1f ms, %d over "
                  "5 ms (%s); off Flash Delay %+.1f..%+.1f ms, median %+.1f ms (each 0..+%d ms, "
                  "median at most +%d ms)%s" % (
                      flashed, len(all_on), min(all_on), max(all_on), median, over, rule,
                      min(all_off), max(all_off), off_median, off_tolerance * 1000,
                      OFF_MEDIAN_OVER_MS, "; " + "; ".join(faults[:3]) + (
                          " and %d more" % (len(faults) - 3) if len(faults) > 3 else "")
                      if faults else ""), not faults)
    table.add("last LED write 00h", "%d runs wrote the LEDs; %s" % (
        len(lasts), "every one ended with 00h" if not unlit else "ended lit: " + ", ".join(unlit)),
        bool(lasts) and not unlit)
    # The press: the button record (mode 3, Mode_Manual) on the screen and in the log, and the
    # LEDs dark from the end of that pass on (Mode_Watch): the last byte written before then
    # and every one after it has D0 low.
    t0 = syncs["main"]
    press = main.action_time("button down")
    release = main.action_time("button up")
    if press is None or release is None:
        table.add("button: record and mode", "no press in the main run", False)
        return
    shown = main.first_line_time("Button Pressed", press)
    logged = re.search(r"^# 3 [ \d]\d:[ \d]\d:[ \d]\d Button Pressed\r?$", main.log, re.M)
    mine = [(t - t0, v) for t, v in writes if 0 <= t - t0 < release + 10]
    held = [v for t, v in mine if t < release + 1.5][-1:] + [v for t, v in mine if t >= release + 1.5]
    dark = bool(held) and not any(v & 1 for v in held)
    last_on = max([t for t, v in mine if v & 1] or [0])
    ok = shown is not None and logged is not None and dark
    figure = "record %s %.2f s after the press, %s the log; last LED on %.2f s after release; " \
             "LEDs %s in Mode_Watch" % (
                 "shown" if shown is not None else "not shown", (shown or press) - press,
                 "in" if logged else "not in", last_on - release, "dark" if dark else "lit")
    table.add("button: record and mode", figure, ok)


def tone_of(frequency):
    """The divisor of the PC's timer for a tone of that many Hz, and the pitch it gives."""
    divisor = TIMER_INPUT_HZ // frequency
    return divisor, TIMER_INPUT_HZ / divisor


def pitch_row(rate, samples, found, expected, divisor):
    """Every tone's pitch within 1 % of the one the setting gives: the figure and the result."""
    pitches = [pitch_hz(rate, samples, a + 0.01, b - 0.01) for a, b in found]
    pitches = [p for p in pitches if p]
    worst = max(pitches, key=lambda p: abs(p - expected)) if pitches else None
    ok = worst is not None and abs(worst - expected) <= 0.01 * expected
    return "%d tones, farthest %.2f Hz from %.2f Hz (1193182/%d)" % (
        len(pitches), worst or 0, expected, divisor), ok


# The sound card's recording comes in blocks (about 21 ms each under TCG), so that a beep of
# 250 ms now and then measures a step long or short: each beep and gap is held to a bound wider
# than one step, and the median of the nine to less than half a step more than a beep 30 ms
# too long would give.
BEEP_S = 0.25
BEEP_EACH_S = 0.040
BEEP_MEDIAN_S = 0.015


def beeps_ok(ons, offs):
    """The nine beeps and the eight gaps between them against 250 ms."""
    return bool(ons) and bool(offs) and \
        all(abs(x - BEEP_S) <= BEEP_EACH_S for x in ons + offs) and \
        abs(statistics.median(ons) - BEEP_S) <= BEEP_MEDIAN_S and \
        abs(statistics.median(offs) - BEEP_S) <= BEEP_MEDIAN_S


def check_tone(main, out, table):
    wav = read_wav_mono(os.path.join(out, "ac97.wav"))
    names = ("tone pitch", "beeps 250 ms on/off", "alarm stops at press")
    if not main.present:
        for name in names:
            table.add(name, "main run missing", None)
        return
    alarm_on = main.first_line_time("Alarm On")
    found = bursts(*wav) if wav else []
    if not found:
        why = "no sound in ac97.wav" if wav else "no ac97.wav"
        for name in names:
            table.add(name, why + (" (the run reached Alarm On)" if alarm_on else ""), False)
        return
    rate, samples = wav
    divisor, expected = tone_of(settings_at(main, float("inf"))["Alarm Frequency"])
    # The main run's alarm is the first long tone in the card's recording (later runs, as the
    # full form's night, may sound alarms of their own after it).
    longest = next((b for b in found if b[1] - b[0] >= 1.0), max(found, key=lambda b: b[1] - b[0]))
    table.add("tone pitch", *pitch_row(rate, samples, found, expected, divisor))
    # The nine beeps: nine stretches of 250 ms with 250 ms between them.
    beeps = [b for b in found if b[1] - b[0] < 1.0]
    groups, group = [], []
    for b in beeps:
        if group and b[0] - group[-1][1] > 0.6:
            groups.append(group)
            group = []
        group.append(b)
    if group:
        groups.append(group)
    nines = [g for g in groups if len(g) == 9]
    if not nines:
        table.add("beeps 250 ms on/off", "no group of nine beeps (groups of %s)" %
                  ",".join(str(len(g)) for g in groups), False)
    else:
        g = nines[0]
        ons = [b - a for a, b in g]
        offs = [g[i + 1][0] - g[i][1] for i in range(8)]
        ok = beeps_ok(ons, offs)
        table.add("beeps 250 ms on/off", "on %.0f..%.0f ms (median %.0f), off %.0f..%.0f ms "
                  "(median %.0f); each within %.0f ms of 250, medians within %.0f" % (
                      min(ons) * 1000, max(ons) * 1000, statistics.median(ons) * 1000,
                      min(offs) * 1000, max(offs) * 1000, statistics.median(offs) * 1000,
                      BEEP_EACH_S * 1000, BEEP_MEDIAN_S * 1000), ok)
    # The alarm: from "Alarm On" on the screen to the button's release and the 500 ms after it.
    press = main.action_time("button down", 1)
    release = main.action_time("button up", 1)
    if alarm_on is None or release is None:
        table.add("alarm stops at press", "no alarm or no press in the run", False)
        return
    wanted = release + 0.5 - alarm_on
    got = longest[1] - longest[0]
    ok = abs(got - wanted) <= 0.3
    table.add("alarm stops at press", "alarm sounded %.2f s; Alarm On to release + 0.5 s is %.2f s"
              % (got, wanted), ok)


# What each night on the REM recording logs, in order, without times and levels.
EXPECTED_EVENTS = {
    "REM event as in the sim": [
        "Button Pressed in mode 3", "New Limits Are:", "REM Detected, Event Queued",
        "Queued REM Detection Processed, LEDs ON", "LEDs OFF", "REM Detected, Event Queued",
        "Queued REM Detection Processed, LEDs ON", "Alarm On", "Button Pressed in mode 4",
        "File Closed"],
    # Three cues and the alarm, stopped; three more and the alarm, which rings to the end.
    "whole REM recording as in the sim": [
        "Button Pressed in mode 3", "New Limits Are:"] + [
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "LEDs OFF",
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "LEDs OFF",
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "Alarm On"] + [
        "Button Pressed in mode 4"] + [
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "LEDs OFF",
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "LEDs OFF",
        "REM Detected, Event Queued", "Queued REM Detection Processed, LEDs ON", "Alarm On"] + [
        "File Closed"],
}


def check_rem_vs_sim(main, sim, trace_path, synthetic, table, name="REM event as in the sim"):
    if not main.present or not main.log:
        table.add(name, "no log of the run", None)
        return
    texts = [text[len('seen "'):-1] for _, text in main.actions
             if text.startswith('seen "') and text != 'seen ""']
    anchors = {}
    offset = 0
    with tempfile.TemporaryDirectory() as work:
        for _ in range(len(texts) + 1):
            script_text, wanted = sim_script(main, trace_path, anchors)
            script = os.path.join(work, "night.script")
            with open(script, "w") as f:
                f.write(script_text)
            if os.path.exists(os.path.join(work, "somni.out")):
                os.unlink(os.path.join(work, "somni.out"))
            result = subprocess.run([sim, "--script", script, "--log-dir", work],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            if result.returncode != 0:
                table.add(name, "the sim failed: " + result.stderr.decode(errors="replace")[-200:],
                          False)
                return
            if wanted is None:
                break
            time, offset = sim_text_time(result.stdout.decode("latin-1"), texts[wanted], offset)
            if time is None:
                break  # the sim never got there: the records will differ
            anchors[wanted] = time
        with open(os.path.join(work, "somni.out"), "rb") as f:
            sim_log = f.read().decode("latin-1")
    guest, simulated = event_records(main.log), event_records(sim_log)
    rem = [e for e in guest if "REM Detected" in e]
    same = guest == simulated
    # The records the night must give, held here: the same faulty monitor code in the guest and
    # in the sim would agree with itself.
    wanted = EXPECTED_EVENTS.get(name)
    as_held = wanted is not None and guest == wanted
    figure = "%d records, %d detections; %s; %s" % (
        len(guest), len(rem), "the same in the sim" if same else
        "sim differs: guest %s / sim %s" % (guest, simulated),
        "the records the rig holds" if as_held else "the rig holds %s" % (
            "no records for this run" if wanted is None else
            "%d records, %d detections" % (len(wanted),
                                           sum(1 for e in wanted if "REM Detected" in e))))
    if synthetic:
        figure += " (synthetic trace: the recording was not found)"
    table.add(name, figure, same and as_held and not synthetic)


def check_hotplug(run, table):
    name = "hot-plug"
    t_unplug = run.action_time("unplug")
    t_plug = run.action_time("plug")
    if not run.present or t_unplug is None or t_plug is None:
        table.add(name, "run missing", None)
        return
    during = run.lines_between(t_unplug + 0.3, t_plug)
    lost = sum(1 for _, text in during if OUT_OF_WINDOW.match(text))
    after = run.lines_between(t_plug, run.action_time("key F1") or 1e9)
    back = [t for t, text in after if (status_fields(text) or {}).get("reading") == 120]
    restarted = any("Somnilumina" in text for t, text in run.lines if t > t_unplug)
    ok = lost > 0 and bool(back) and back[0] - t_plug <= 5.0 and not restarted
    figure = "%d not-connected lines while unplugged; reading 120 again %s after plugging in" % (
        lost, ("%.2f s" % (back[0] - t_plug)) if back else "never (%.0f s)" % (
            (run.action_time("key F1") or t_plug) - t_plug))
    table.add(name, figure, ok)


def end_figure(run, signal_action):
    t_signal = run.action_time(signal_action)
    t_exit = run.action_time("exit") or run.action_time("killed")
    code = run.exit_code()
    if t_signal is None:
        return None, None, code
    return t_signal, (t_exit - t_signal) if t_exit is not None else None, code


def check_stuck(run, table):
    name = "stuck button and end request"
    if not run.present:
        table.add(name, "run missing", None)
        return
    _, took, code = end_figure(run, "signal TERM")
    ok = took is not None and took <= 2.0 and code == 0 and "File Closed" in run.log
    table.add(name, "ended %s after SIGTERM, exit %s, close record %s" % (
        ("%.2f s" % took) if took is not None else "not", code,
        "written" if "File Closed" in run.log else "missing"), ok)


def check_long_flash(run, writes, syncs, table):
    name = "end during long flash"
    if not run.present:
        table.add(name, "run missing", None)
        return
    t_signal, took, code = end_figure(run, "signal TERM")
    last = None
    if writes is not None and "long_flash" in syncs:
        t0 = syncs["long_flash"]
        mine = [(t - t0, v) for t, v in writes if t - t0 >= 0]
        if "keys" in syncs:
            mine = [(t, v) for t, v in mine if t + t0 < syncs["keys"]]
        last = mine[-1][1] if mine else None
    closed = "File Closed" in run.log
    ok = took is not None and took <= 2.0 and code == 0 and closed and last == LED_OFF
    table.add(name, "ended %s after SIGTERM, exit %s, last LED write %s, close record %s" % (
        ("%.2f s" % took) if took is not None else "not (killed at the time limit)", code,
        "%02Xh" % last if last is not None else "none", "written" if closed else "missing"), ok)


def check_keys(run, table):
    name = "Ctrl-D and Ctrl-\\ are keys"
    if not run.present:
        table.add(name, "run missing", None)
        return
    t_mark = run.action_time("mark still-running")
    t_f1 = run.action_time("key F1")
    t_exit = run.action_time("exit") or run.action_time("killed")
    running = bool(t_mark and t_f1 and run.lines_between(t_mark, t_f1))
    ok = running and t_exit is not None and t_exit > (t_f1 or 1e9) and run.exit_code() == 0 \
        and "File Closed" in run.log
    table.add(name, "%s after the keys; ended %s" % (
        "running" if running else "not running",
        ("%.1f s after F1" % (t_exit - t_f1)) if t_exit and t_f1 and t_exit > t_f1 else
        ("at %.1f s, before F1" % t_exit if t_exit else "never")), ok)


def check_held(run, out, table):
    """The port held by another program for the whole run: the monitor starts and runs, and
    nothing of it sleeps in a claim while it runs (the other program looks every second while
    it holds the port; the looks from the monitor's start to its end are judged)."""
    name = "port held: the monitor runs"
    if not run.present:
        table.add(name, "run missing", None)
        return
    lines = read_claimer(os.path.join(out, "runs", "held-claim.log"))
    held = claimer_said(lines, "claimed")[1] is not None
    start = run_clock(run)
    t_exit = run.action_time("exit")
    looks = []
    if start is not None and t_exit is not None:
        looks = [text[len("waiting in PPCLAIM now: "):] for t, text in lines
                 if t is not None and text.startswith("waiting in PPCLAIM now: ") and
                 start <= t <= start + t_exit]
    waiters = sorted({w for w in looks if w != "none"})
    screen = run.first_line_time("Somnilumina")
    status = sum(1 for _, text in run.lines if status_fields(text))
    ok = held and screen is not None and screen <= 2.0 and status > 0 and run.exit_code() == 0 \
        and "File Closed" in run.log and bool(looks) and not waiters
    table.add(name, "other program %s the port; intro screen after %s; %d status lines; exit %s; "
              "waiting in PPCLAIM while it ran (%d looks): %s" % (
                  "held" if held else "did not hold",
                  ("%.1f s" % screen) if screen is not None else "never", status, run.exit_code(),
                  len(looks), " ".join(waiters) or ("none" if looks else "not looked at")), ok)


def read_claimer(path):
    """What `somni-hil-guest claim` printed: (CLOCK_MONOTONIC time, text) per line."""
    if not os.path.isfile(path):
        return []
    found = []
    with open(path) as f:
        for line in f:
            time, _, text = line.rstrip("\n").partition(" ")
            try:
                found.append((float(time), text))
            except ValueError:
                found.append((None, line.rstrip("\n")))
    return found


def claimer_said(lines, prefix):
    return next(((t, text) for t, text in lines if text.startswith(prefix)), (None, None))


def run_clock(run):
    """The CLOCK_MONOTONIC time of the run's start (the driver's "clock" line)."""
    for _, text in run.actions:
        if text.startswith("clock "):
            return float(text.split()[1])
    return None


CLAIM_FAILED = re.compile(r"^claim failed after ([\d.]+) s: (\w+)")


def status_gaps(run, start, end):
    """The longest time between two status lines of the run in [start, end), and their count."""
    times = [t for t, text in run.lines_between(start, end) if status_fields(text)]
    gaps = [b - a for a, b in zip(times, times[1:])]
    return (max(gaps) if gaps else None), len(times)


# A pass in Mode_Manual lasts 2 x Flash_Delay and a little more (the sample, the screen); the
# longest time between two status lines, or two flashes, may be that and PASS_SLACK_S.
PASS_SLACK_S = 0.1


def pass_bound(run, time):
    """The longest a pass in Mode_Manual may take at a run's time, from its Flash_Delay."""
    return 2 * settings_at(run, time)["Flash Delay"] / 1000.0 + PASS_SLACK_S


def check_port_taken(run, table):
    """Another program asks for the port that the monitor holds: its claim fails at once, and
    the monitor goes on at its pace, answers the button and closes its log."""
    name = "another program claims the held port"
    if not run.present:
        table.add(name, "run missing", None)
        return
    t_spawn = run.action_time("spawn claimer")
    lines = read_claimer(os.path.join(run.dir, "claimer.out"))
    _, failed = claimer_said(lines, "claim failed")
    _, gave_up = claimer_said(lines, "given up")
    _, claimed = claimer_said(lines, "claimed")
    match = CLAIM_FAILED.match(failed or "")
    at_once = match is not None and float(match.group(1)) <= 0.5
    press = run.action_time("button down")
    f1 = run.action_time("key F1")
    if t_spawn is None or press is None or f1 is None:
        table.add(name, "the run did not get to its steps", False)
        return
    before_gap, before = status_gaps(run, t_spawn - 2.0, t_spawn)
    gap, during = status_gaps(run, t_spawn - 1.0, press)
    t_exit = run.action_time("exit")
    button = re.search(r"^# 3 [ \d]\d:[ \d]\d:[ \d]\d Button Pressed\r?$", run.log, re.M)
    closed = "File Closed" in run.log
    ended = t_exit is not None and t_exit - f1 <= 2.0 and run.exit_code() == 0
    kept = gap is not None and gap <= pass_bound(run, t_spawn) and before > 0
    ok = at_once and kept and bool(button) and closed and ended
    claim = ("failed after %.1f ms (%s)" % (float(match.group(1)) * 1000, match.group(2))
             if match else gave_up or claimed or "did not answer")
    table.add(name, "the other program's claim %s; longest pass %s (before it %s); button record %s, "
              "close record %s, %s" % (
                  claim, ("%.2f s" % gap) if gap is not None else "none",
                  ("%.2f s" % before_gap) if before_gap is not None else "none",
                  "logged" if button else "missing", "written" if closed else "missing",
                  ("exit %s %.1f s after F1" % (run.exit_code(), t_exit - f1)) if t_exit else
                  "did not end"), ok)


# What somnilumina-check says of a port that the monitor (another program) holds.
PORT_IN_USE = re.compile(r"\bin use\b", re.I)


def check_check_beside(run, check, writes, syncs, table):
    """somnilumina-check started while the monitor flashes the LEDs: the night goes on (passes
    and LED writes at their pace while the check runs) and the check says the port is taken."""
    name = "check program during the night"
    if not run.present:
        table.add(name, "run missing", None)
        return
    t_spawn = run.action_time("spawn check")
    t_done = next((t for t, text in run.actions if text.startswith("spawned check")), None)
    if t_spawn is None or t_done is None or not check.present:
        table.add(name, "the check did not run beside the monitor", False)
        return
    gap, _ = status_gaps(run, t_spawn - 1.0, t_done + 1.0)
    led_gap = None
    if writes is not None and run.name in syncs:
        t0 = syncs[run.name]
        ons = [t - t0 for t, v in writes if v & 1 and t_spawn - 1.0 <= t - t0 < t_done + 1.0]
        led_gap = max([b - a for a, b in zip(ons, ons[1:])] or [float("inf")])
    text = " ".join(" ".join(t.split()) for _, t in check.lines)
    port = re.search(r"Parallel port: (.{0,100})", text)
    said = PORT_IN_USE.search(port.group(1)) if port else None
    f1 = run.action_time("key F1")
    t_exit = run.action_time("exit")
    ended = t_exit is not None and f1 is not None and t_exit - f1 <= 2.0 and run.exit_code() == 0
    bound = pass_bound(run, t_spawn)
    went_on = gap is not None and gap <= bound and led_gap is not None and led_gap <= bound
    ok = went_on and said is not None and check.exit_code() == 0 and ended and \
        "File Closed" in run.log
    table.add(name, "check ran %.1f s; longest pass %s, longest time between LED flashes %s; the "
              "check says: %s; check exit %s; monitor %s" % (
                  t_done - t_spawn, ("%.2f s" % gap) if gap is not None else "none",
                  ("%.2f s" % led_gap) if led_gap not in (None, float("inf")) else "no flashes",
                  port.group(1)[:90] if port else "nothing of the port", check.exit_code(),
                  ("exit %s %.1f s after F1" % (run.exit_code(), t_exit - f1)) if ended else
                  "did not end as asked"), ok)


def check_claimed(run, writes, syncs, out, table):
    """The port held by another program at start-up and let go 8 s later: nothing of the monitor
    sleeps in a claim when it is let go (the kernel's hand-over to such a waiter is what stops
    the guest), and the LEDs flash once the port is free."""
    name = "port let go: LEDs work"
    gave_up = [text for _, text in read_host_events(out)[0]
               if text.startswith("HIL-GAVE-UP") and "claimed" in text]
    if gave_up:
        table.add(name, gave_up[0][len("HIL-GAVE-UP "):] + " (the port handed to a waiting PPCLAIM)",
                  False)
        return
    if not run.present or writes is None or "claimed" not in syncs:
        table.add(name, "run or trace missing", None)
        return
    screen = run.first_line_time("Somnilumina")
    t0 = syncs["claimed"]
    lines = read_claimer(os.path.join(out, "runs", "claim.log"))
    _, held = claimer_said(lines, "claimed")
    _, waiters = claimer_said(lines, "waiting in PPCLAIM at release: ")
    t_release, _ = claimer_said(lines, "released")
    start = run_clock(run)
    if held is None or waiters is None or t_release is None or start is None:
        table.add(name, "the other program's claim and release were not seen", False)
        return
    waiters = waiters[len("waiting in PPCLAIM at release: "):]
    release = t_release - start
    f1 = run.action_time("key F1") or 30
    ons = [t - t0 for t, v in writes if v & 1 and 0 <= t - t0 < f1]
    early = [t for t in ons if t < release]
    after = [t for t in ons if t >= release]
    ok = waiters == "none" and screen is not None and screen <= 2.0 and not early and \
        bool(after) and after[0] - release <= Port_Retry_S + 2.0 and run.exit_code() == 0
    table.add(name, "let go %.1f s into the run, waiting in PPCLAIM then: %s; intro screen after "
              "%s; first LED on %s%s; exit %s" % (
                  release, waiters, ("%.1f s" % screen) if screen is not None else "never",
                  ("%.1f s after it was let go" % (after[0] - release)) if after else "never",
                  "; %d LED writes while it was held" % len(early) if early else "",
                  run.exit_code()), ok)


def check_permissions(bare, bare_check, main, table):
    if not bare.present:
        table.add("no groups: monitor runs", "run missing", None)
    else:
        started = bare.first_line_time("Somnilumina") is not None
        ok = started and bare.exit_code() == 0 and "File Closed" in bare.log
        table.add("no groups: monitor runs", "screens %s, exit %s, close record %s" % (
            "shown" if started else "not shown", bare.exit_code(),
            "written" if "File Closed" in bare.log else "missing"), ok)
        text = "\n".join(t for _, t in bare.lines)
        devices_log = os.path.join(bare.dir, "devices.log")
        if os.path.isfile(devices_log):
            text += open(devices_log, errors="replace").read()
        names_input = re.search(r"/dev/input|'input' group|input group", text) is not None
        names_lp = re.search(r"/dev/parport|'lp' group|lp group", text) is not None
        table.add("no groups: says what is missing", "names the input access: %s, the lp access: %s"
                  % ("yes" if names_input else "no", "yes" if names_lp else "no"),
                  names_input and names_lp)
    if not bare_check.present:
        table.add("no groups: check program says how", "run missing", None)
    else:
        text = "\n".join(t for _, t in bare_check.lines)
        fixes = [g for g in ("usermod -aG input", "usermod -aG lp") if g in text]
        table.add("no groups: check program says how", "tells %s" % (", ".join(fixes) or "neither fix"),
                  len(fixes) == 2)


def check_mixer(out, muted_run, unmuted_run, table):
    path = os.path.join(out, "runs", "mixer-before")
    if not os.path.isfile(path):
        table.add("card starts muted", "no mixer reading", None)
        table.add("muted mixer reported", "no mixer reading", None)
        return
    before = open(path).read()
    muted = "[off]" in before or re.search(r"\[0%\]", before) is not None
    after = open(os.path.join(out, "runs", "mixer-after")).read() if os.path.isfile(
        os.path.join(out, "runs", "mixer-after")) else ""
    levels = re.findall(r"\[(\d+%)\].*?\[(on|off)\]", before)
    after_levels = re.findall(r"\[(\d+%)\].*?\[(on|off)\]", after)
    unmuted = bool(after_levels) and after_levels[0][1] == "on" and after_levels[0][0] != "0%"
    table.add("card starts muted", "Master before: %s; after amixer sset Master unmute 80%%: %s" % (
        " ".join("/".join(l) for l in levels[:1]) or "?",
        " ".join("/".join(l) for l in after_levels[:1]) or "?"), muted and unmuted)
    if not muted:
        table.add("muted mixer reported", "the card did not start muted", False)
        return
    if not muted_run.present:
        table.add("muted mixer reported", "run missing", None)
        return
    said = mixer_warning(muted_run)
    quiet = mixer_warning(unmuted_run)
    # The run on the card set as told must have got as far as its audio line, or its silence
    # of the mixer says nothing.
    audio = unmuted_run.present and any(text.startswith("Audio:") for _, text in unmuted_run.lines)
    figure = "somnilumina-check on the muted card %s; on the card set as told %s" % (
        "says: " + said if said else "says nothing of the mixer",
        ("says: " + quiet if quiet else "says nothing of the mixer") +
        ("" if audio else " (and prints no audio line)") if unmuted_run.present else
        "did not run")
    table.add("muted mixer reported", figure, bool(said) and audio and not quiet)


# What somnilumina-check says when the card is muted or at zero, with the command that fixes it.
MIXER_WARNING = re.compile(r"alarm will not be heard: sound card (?:muted|volume at zero)[^:]*:"
                           r" *amixer[^;]*set Master (?:unmute|\d+%)")


def mixer_warning(run):
    if not run.present:
        return None
    # The report wraps its lines: read it as one text.
    text = " ".join(" ".join(t.split()) for _, t in run.lines)
    match = MIXER_WARNING.search(text)
    return match.group(0) if match else None


def check_usb_audio(run, out, table):
    name = "USB sound lost and back"
    if not run.present:
        missing = os.path.isfile(os.path.join(out, "runs", "usb-missing"))
        table.add(name, "no USB sound card in the guest" if missing else "run missing", None)
        table.add("USB card: tone pitch", "no USB run", None)
        return
    events, _ = read_host_events(out)
    replies = [text for _, text in events if text.startswith("reply ")]
    before = read_wav_mono(os.path.join(out, "usb1.wav"))
    after = read_wav_mono(os.path.join(out, "usb2.wav"))
    beeps_before = [b for b in bursts(*before) if b[1] - b[0] < 1.0] if before else []
    beeps_after = [b for b in bursts(*after) if b[1] - b[0] < 1.0] if after else []
    ok = len(beeps_before) >= 9 and len(beeps_after) >= 9 and \
        all('"return"' in r for r in replies) and len(replies) == 2
    table.add(name, "%d beeps on the card before it was pulled, %d on it after it came back%s" % (
        len(beeps_before), len(beeps_after), "" if len(replies) == 2 else
        "; qemu replies: %s" % replies), ok)
    # The beeps' pitch on both recordings, against the Alarm_Frequency the run set.
    divisor, expected = tone_of(settings_at(run, float("inf"))["Alarm Frequency"])
    figures, results = [], []
    for label, wav, beeps in (("before", before, beeps_before), ("after", after, beeps_after)):
        if not beeps:
            figures.append("%s: no beeps" % label)
            results.append(False)
            continue
        figure, good = pitch_row(wav[0], wav[1], beeps, expected, divisor)
        figures.append("%s: %s" % (label, figure))
        results.append(good)
    table.add("USB card: tone pitch", "; ".join(figures), all(results))


KNOWN_LINE = re.compile(
    r"^(Reading =.*|R? *\-?\d.*|#.*|REM threshold.*|Flash Duration.*|Time between REM.*|"
    r"Minimum time between.*|Number of REM.*|Alarm Frequency.*|Flash Delay.*|Limits Updated|"
    r"Out_File does not exist, Creating\.\.\.|Appending to existing Out_File|File Closed|"
    r"Could not append Out_File\.|Output File Purged|Unable to Create Out_File\.|"
    r" *Somnilumina| *V1\.0| *\d\d/\d\d/\d\d|A log file will.*|launched this program.*|"
    r"so that your hard.*|The display will.*|calculated \"level\".*|entries only when.*|size\)|"
    r"<Press Any Key.*|Function Keys:|F\d = .*|Goggle Button will.*|and turn the LEDs.*|"
    r"The current parameter settings are:|somnilumina: .*LEDs may be lit.*|  *)$")


def check_noise(runs, table, name="no library noise on the screen"):
    strange = []
    for run in runs:
        if not run.present:
            continue
        for _, text in run.lines:
            if not KNOWN_LINE.match(text):
                strange.append("%s: %r" % (os.path.basename(run.dir), text[:60]))
    if not any(run.present for run in runs):
        table.add(name, "no run", None)
        return
    table.add(name, "%d lines that are not the monitor's%s" % (
        len(strange), (": " + "; ".join(strange[:3])) if strange else ""), not strange)


# The rows each form must produce: a row that is not there, or that could not be judged
# (its run or its data missing), fails the rig, naming what is missing.
SHORT_ROWS = [
    "guest ran to its end", "boot and drivers", "goggles found (evdev)", "sensor scaling 0..1023",
    "sensor follows the trace", "LED flashing at Flash Delay", "last LED write 00h",
    "button: record and mode", "tone pitch", "beeps 250 ms on/off", "alarm stops at press",
    "REM event as in the sim", "logs whole (logcheck)", "hot-plug",
    "stuck button and end request", "end during long flash", "Ctrl-D and Ctrl-\\ are keys",
    "port held: the monitor runs", "another program claims the held port",
    "check program during the night", "claim sleeping on a second port",
    "beside the kernel's lp driver",
    "port let go: LEDs work", "no groups: monitor runs", "no groups: says what is missing",
    "no groups: check program says how", "card starts muted", "muted mixer reported",
    "USB sound lost and back", "USB card: tone pitch", "no library noise on the screen",
    "no library noise when sound is lost"]
FULL_ROWS = SHORT_ROWS + ["whole REM recording as in the sim", "devices log over a night",
                          "claim sleeping on a port lp holds"]


def check_guest_end(out, table):
    """The guest got through every run: its last note came, no run was given up on, the kernel
    did not panic. A guest that stopped half-way leaves rows without data, and those fail too."""
    events, _ = read_host_events(out)
    done = any(text == "HIL-NOTE done" for _, text in events)
    gave_up = [text[len("HIL-GAVE-UP "):] for _, text in events if text.startswith("HIL-GAVE-UP")]
    console = ""
    if os.path.isfile(os.path.join(out, "console.log")):
        with open(os.path.join(out, "console.log"), errors="replace") as f:
            console = f.read()
    panic = re.search(r"Kernel panic[^\n]*", console)
    runs = [text.split()[2] for _, text in events if text.startswith("HIL-NOTE run ")]
    problems = ([] if done else ["no end note (last run started: %s)" % (runs[-1] if runs else
                                                                        "none")]) + \
        gave_up + ([panic.group(0).strip()] if panic else [])
    table.add("guest ran to its end", "%d runs; %s" % (
        len(runs), "; ".join(problems) if problems else "the last note came, no panic"),
        not problems)


def check_logs(runs, logcheck, table):
    """Every log a run of the monitor wrote is whole: each line one of the records in its
    layout, as somnilumina-logcheck reads it."""
    name = "logs whole (logcheck)"
    logs = [os.path.join(r.dir, "somni.out") for r in monitor_runs(runs)
            if os.path.isfile(os.path.join(r.dir, "somni.out"))]
    if not logs:
        table.add(name, "no log of any run", False)
        return
    if not os.path.isfile(logcheck):
        table.add(name, "no %s" % logcheck, False)
        return
    result = subprocess.run([logcheck, "--"] + logs, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=60)
    said = result.stdout.decode(errors="replace").strip().splitlines()
    table.add(name, "%d logs, logcheck exit %d%s" % (
        len(logs), result.returncode, (": " + "; ".join(said[:2])) if said else ""),
        result.returncode == 0)


def finish(table, required, strict):
    """Every row the form must produce is there; where strict, one that could not be judged
    fails, with what was missing."""
    present = {r[0] for r in table.rows}
    for name in required:
        if name not in present:
            table.add(name, "not produced (its run or its data is missing)", False)
    if strict:
        table.rows = [(n, f + " (nothing to judge: missing)", "fail", False) if r is None else
                      (n, f, w, r) for n, f, w, r in table.rows]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--mode", default="short")
    parser.add_argument("--accel", default="tcg", help="how the emulated PC ran: tcg or kvm")
    parser.add_argument("--runs", default="",
                        help="the guest ran only these runs (NAME,NAME...): rows of the others "
                             "are skipped, not failed")
    args = parser.parse_args()
    out = args.out
    table = Table()
    run = lambda name: Run(os.path.join(out, "runs", name))
    kernel = open(os.path.join(out, "runs", "kernel")).read().strip() if os.path.isfile(
        os.path.join(out, "runs", "kernel")) else "?"
    heading = "Device rig, %s form, kernel %s, %s" % (args.mode, kernel, args.accel.upper())
    check_guest_end(out, table)
    if check_boot(out, table):
        _, syncs = read_host_events(out)
        writes, lp_printed = take_lp_print(read_data_writes(out), syncs)
        main_run = run("main")
        here = os.path.dirname(os.path.abspath(__file__))
        trace_path = os.path.join(here, "..", "..", "build", "hil", "root", "hil", "rem.txt")
        trace_path = os.path.abspath(trace_path)
        synthetic = os.path.isfile(trace_path + ".synthetic")
        trace = None
        if os.path.isfile(trace_path):
            trace = [int(l) for l in open(trace_path) if l.strip()]
        check_goggles(main_run, table)
        check_trace_follow(main_run, trace, table)
        all_runs = [run(n) for n in sorted(os.listdir(os.path.join(out, "runs")))
                    if os.path.isdir(os.path.join(out, "runs", n))]
        check_leds(main_run, all_runs, writes, syncs, table, args.accel)
        check_tone(main_run, out, table)
        check_rem_vs_sim(main_run, args.sim, trace_path, synthetic, table)
        if args.mode == "full":
            check_rem_vs_sim(run("night"), args.sim, trace_path, synthetic, table,
                             "whole REM recording as in the sim")
            check_devices_log_growth(run("night"), table)
        check_logs(all_runs, os.path.join(os.path.dirname(args.sim), "somnilumina-logcheck"),
                   table)
        check_hotplug(run("hotplug"), table)
        check_stuck(run("stuck"), table)
        check_long_flash(run("long_flash"), writes, syncs, table)
        check_keys(run("keys"), table)
        check_held(run("held"), out, table)
        check_port_taken(run("port_taken"), table)
        check_check_beside(run("check_beside"), Run(os.path.join(out, "runs", "check_beside",
                                                                  "beside")), writes, syncs, table)
        check_second_port(run("second_port"), writes, syncs, out, table)
        if args.mode == "full":
            check_lp_second(run("lp_second"), writes, syncs, lp_printed, out, table)
        check_lp_beside(run("lp_beside"), writes, syncs, out, table)
        check_claimed(run("claimed"), writes, syncs, out, table)
        check_permissions(run("no_groups"), run("no_groups_check"), main_run, table)
        check_mixer(out, run("check_muted"), run("check_unmuted"), table)
        check_usb_audio(run("usb_audio"), out, table)
        check_noise([main_run, run("hotplug"), run("stuck"), run("long_flash"), run("keys"),
                     run("held"), run("port_taken"), run("check_beside"), run("second_port"),
                     run("lp_second"), run("lp_beside"), run("claimed"),
                     run("no_groups")], table)
        check_noise([run("usb_audio")], table, "no library noise when sound is lost")
    if args.runs:
        finish(table, [], False)
    else:
        finish(table, FULL_ROWS if args.mode == "full" else SHORT_ROWS, True)
    table.print(heading)
    bad = table.failed()
    if bad:
        print("Device rig: %d check(s) failed: %s" % (
            len(bad), ", ".join(r[0] for r in bad)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
