#!/usr/bin/env python3
"""The rig's analysers on made-up results: a WAV with a known tone and beeps, a parallel port
trace with known flashes, a transcript with known lines, a log of a known night."""
import math
import os
import struct
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402


def square(rate, hz, seconds, amplitude=8000):
    samples = []
    phase = 0.0
    for _ in range(int(rate * seconds)):
        samples.append(amplitude if phase < 0.5 else -amplitude)
        phase = (phase + hz / rate) % 1.0
    return samples


def write_wav(path, rate, samples, channels=2):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = b"".join(struct.pack("<h", s) * channels for s in samples)
        w.writeframes(frames)


class Tone_Tests(unittest.TestCase):
    def test_beeps_and_alarm_are_found_with_their_pitch_and_lengths(self):
        rate = 44100
        pitch = 1193182 / (1193182 // 400)
        samples = [0] * int(rate * 0.5)
        for _ in range(9):
            samples += square(rate, pitch, 0.25) + [0] * int(rate * 0.25)
        samples += [0] * rate + square(rate, pitch, 3.0) + [0] * int(rate * 0.5)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.wav")
            write_wav(path, rate, samples)
            got_rate, got = analyse.read_wav_mono(path)
        self.assertEqual(got_rate, rate)
        found = analyse.bursts(got_rate, got)
        self.assertEqual(len(found), 10)
        for a, b in found[:9]:
            self.assertAlmostEqual(b - a, 0.25, delta=0.003)
        self.assertAlmostEqual(found[9][1] - found[9][0], 3.0, delta=0.003)
        measured = analyse.pitch_hz(got_rate, got, found[9][0] + 0.01, found[9][1] - 0.01)
        self.assertAlmostEqual(measured, pitch, delta=0.002 * pitch)

    def test_a_wrong_pitch_is_measured_as_wrong(self):
        rate = 48000
        samples = square(rate, 440.0, 1.0)
        measured = analyse.pitch_hz(rate, samples, 0.0, 1.0)
        self.assertGreater(abs(measured - 400.0), 0.05 * 400)
        self.assertAlmostEqual(measured, 440.0, delta=1.0)

    def test_silence_has_no_bursts(self):
        self.assertEqual(analyse.bursts(44100, [3, -2, 0] * 44100), [])

    def test_a_file_cut_short_is_still_read(self):
        # qemu writes the sizes into the header only when it closes the file.
        rate = 44100
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.wav")
            write_wav(path, rate, square(rate, 400, 0.5))
            with open(path, "r+b") as f:
                f.seek(40)
                f.write(struct.pack("<I", 0))
            got_rate, got = analyse.read_wav_mono(path)
        self.assertEqual(len(analyse.bursts(got_rate, got)), 1)


class Led_Tests(unittest.TestCase):
    def test_periods_come_from_changes_of_line_d0_only(self):
        writes = [(99.0, 0x00)]  # no change: the line is low at the start
        t = 100.0
        for _ in range(5):
            writes += [(t, 0x01), (t + 0.001, 0x01), (t + 0.2, 0x00), (t + 0.3, 0x00)]
            t += 0.41
        on, off = analyse.flash_periods(writes)
        self.assertEqual(len(on), 5)
        self.assertEqual(len(off), 4)
        self.assertEqual(on[0][0], 100.0)
        for _, x in on:
            self.assertAlmostEqual(x, 0.2, places=6)
        for _, x in off:
            self.assertAlmostEqual(x, 0.21, places=6)

    def test_trace_lines_of_the_data_register_are_read(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "parallel.trace"), "w") as f:
                f.write("863@1798067185.819685:parallel_ioport_write write [SW] addr 0x02 val 0xcc\n"
                        "863@1798067185.900000:parallel_ioport_write write [SW] addr 0x00 val 0x01\n"
                        "something else\n"
                        "863@1798067186.100000:parallel_ioport_write write [SW] addr 0x00 val 0x00\n")
            writes = analyse.read_data_writes(d)
        self.assertEqual(writes, [(1798067185.9, 1), (1798067186.1, 0)])


class Transcript_Tests(unittest.TestCase):
    def test_lines_get_the_time_of_the_chunk_that_ended_them(self):
        with tempfile.TemporaryDirectory() as d:
            data = (b"\x1b[H\x1b[2JOut_File does not exist, Creating...\r\n"
                    b"  120  0     3 22: 0: 1. 5\r\nReading =   0 Goggles not connected or to"
                    b" far from your eye?\r\n")
            cut = data.index(b"Reading") + 5
            with open(os.path.join(d, "transcript"), "wb") as f:
                f.write(data)
            with open(os.path.join(d, "timing"), "w") as f:
                f.write("0.5 0\n1.25 %d\n" % cut)
            with open(os.path.join(d, "actions"), "w") as f:
                f.write("0.001 start somnilumina\n2.0 exit 0\n")
            run = analyse.Run(d)
        texts = [text for _, text in run.lines]
        self.assertEqual(texts[0], "Out_File does not exist, Creating...")
        self.assertEqual(run.lines[1][0], 0.5)
        self.assertEqual(analyse.status_fields(texts[1]), {"reading": 120, "level": 0})
        self.assertEqual(run.lines[2][0], 1.25)
        self.assertEqual(analyse.reading_shown(texts[2]), 0)
        self.assertEqual(run.exit_code(), 0)

    def test_status_line_must_have_its_columns(self):
        self.assertIsNone(analyse.status_fields(" 120  0     3 22: 0: 1. 5"))
        self.assertEqual(analyse.status_fields("  120  0     3 22: 0: 1. 5")["reading"], 120)
        self.assertEqual(analyse.status_fields("R 120  7    31 22: 0: 1. 5")["level"], 7)


class Night_Tests(unittest.TestCase):
    def test_records_are_compared_without_times_or_levels(self):
        log = ("# 3 22: 0: 9 Button Pressed\r\n"
               " 57  2     37 22: 0:51\r\n"
               "#   22: 0:24 REM Detected, Event Queued\r\n"
               "#   22: 0:26 Queued REM Detection Processed, LEDs ON\r\n"
               "#   REM threshold =  2\r\n"
               "# 1 22: 2: 0 File Closed\r\n")
        self.assertEqual(analyse.event_records(log), [
            "Button Pressed in mode 3", "REM Detected, Event Queued",
            "Queued REM Detection Processed, LEDs ON", "File Closed"])

    def test_sim_script_replays_the_actions(self):
        class Fake:
            actions = [(0.0012, "start somnilumina"), (0.5, "key space"), (1.5, "sensor raw 1023"),
                       (10.0, "button down"), (10.3, "button up"), (12.0, "line 2"),
                       (14.0, "sensor file /hil/rem.txt"), (30.0, "unplug"), (33.0, "plug"),
                       (36.0, "key F1")]
        script, wanted = analyse.sim_script(Fake(), "/x/rem.txt")
        script = script.splitlines()
        self.assertIsNone(wanted)
        self.assertIn("at 0.500 key space", script)
        self.assertIn("sensor 1.500 steady 255", script)
        self.assertIn("at 10.000 button 0.300", script)
        self.assertIn("at 12.000 line 2", script)
        self.assertIn("sensor 14.000 file /x/rem.txt", script)
        self.assertIn("sensor 30.000 value 0", script)
        self.assertEqual(script[-1], "end 41.000")

    def test_steps_after_a_text_keep_their_distance_to_it_in_the_sim(self):
        class Fake:
            actions = [(1.0, "key space"), (40.0, 'seen "Alarm On"'), (42.0, "button down"),
                       (42.3, "button up"), (42.3, 'seen ""'), (43.3, "sensor value 120")]
        script, wanted = analyse.sim_script(Fake(), "/x/rem.txt")
        self.assertEqual(wanted, 0)
        self.assertNotIn("button", script)
        script, wanted = analyse.sim_script(Fake(), "/x/rem.txt", {0: 50.0})
        self.assertIsNone(wanted)
        self.assertIn("at 52.000 button 0.300", script)
        self.assertIn("sensor 53.300 steady 120", script)

    def test_the_sim_time_of_a_text_is_its_pass_status_line(self):
        transcript = ("  120  3   100 22: 0:50.25\r\n#   22: 0:50 Alarm On\r\n"
                      "  120  3   100 22: 0:50.65\r\n# 4 22: 0:50 Button Pressed\r\n"
                      "  120  0     0 22: 0:53.10\r\n")
        time, offset = analyse.sim_text_time(transcript, "Alarm On", 0)
        self.assertAlmostEqual(time, 50.25)
        time, _ = analyse.sim_text_time(transcript, "Button Pressed", offset)
        self.assertAlmostEqual(time, 53.10)
        self.assertEqual(analyse.sim_text_time(transcript, "LEDs OFF", 0)[0], None)


def make_run(directory, lines=(), actions=(), log="", files=None):
    """A run's folder as the guest's driver leaves it: the terminal's lines at their times, the
    actions, the log and any other files."""
    os.makedirs(directory, exist_ok=True)
    data, timing = b"", []
    for time, text in lines:
        timing.append("%.6f %d" % (time, len(data)))
        data += text.encode("latin-1") + b"\r\n"
    with open(os.path.join(directory, "transcript"), "wb") as f:
        f.write(data)
    with open(os.path.join(directory, "timing"), "w") as f:
        f.write("".join(line + "\n" for line in timing))
    with open(os.path.join(directory, "actions"), "w") as f:
        f.write("".join("%.6f %s\n" % action for action in actions))
    with open(os.path.join(directory, "somni.out"), "w") as f:
        f.write(log)
    for name, text in (files or {}).items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    return analyse.Run(directory)


def status_line(time):
    return "  120  0     3 22: 0:%2d.%2d" % (int(time) % 60, int(time * 100) % 100)


def flashes(start, count, on, off, lit=0x01, dark=0x00):
    """The data register writes of COUNT flashes: lit for ON seconds, dark for OFF."""
    writes, t = [], start
    for _ in range(count):
        writes += [(t, lit), (t + on, dark)]
        t += on + off
    return writes


F3_TO_100 = [(19.0, "key F3")] + [(19.2 + 0.1 * i, "line %s" % a)
                                   for i, a in enumerate(["2", "3", "2", "8", "2", "400", "100"])]


class Flash_Tests(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        # The screen shows other values than the plan: the plan counts, never the screen.
        self.run_ = make_run(os.path.join(self.work.name, "r"), lines=[
            (0.3, "Alarm Frequency =  400"), (0.3, "Flash Delay =  230"),
            (20.0, "Flash Delay? 150")], actions=[(0.0, "start somnilumina")] + F3_TO_100)

    def test_settings_come_from_the_plan_not_the_screen(self):
        self.assertEqual(analyse.settings_at(self.run_, 5.0)["Flash Delay"], 200)
        self.assertEqual(analyse.settings_at(self.run_, 19.5)["Flash Delay"], 200)
        self.assertEqual(analyse.settings_at(self.run_, 25.0)["Flash Delay"], 100)
        self.assertEqual(analyse.settings_at(self.run_, 25.0)["Alarm Frequency"], 400)
        empty = make_run(os.path.join(self.work.name, "e"), actions=[
            (0.0, "start somnilumina"), (1.0, "key F3")] + [
            (1.1 + 0.1 * i, "line %s" % a) for i, a in enumerate(["", "", "", "", "", "500", ""])])
        self.assertEqual(analyse.settings_at(empty, 5.0), {"Alarm Frequency": 500,
                                                           "Flash Delay": 200})

    def test_flashes_at_the_setting_pass(self):
        writes = flashes(1.0, 10, 0.2015, 0.209) + flashes(21.0, 10, 0.1008, 0.106)
        faults, on_ms, off_ms = analyse.judge_flashes(self.run_, writes)
        self.assertEqual(faults, [])
        self.assertEqual(len(on_ms), 20)

    def test_each_fault_is_found(self):
        cases = [
            # the LED bit inverted: lit for the rest of the pass as well as the second delay
            ("inverted", flashes(1.0, 10, 0.2095, 0.2), "on 209.5 ms"),
            ("one late", flashes(1.0, 3, 0.2, 0.21) + flashes(1.63, 1, 0.206, 0.21), "on 206.0 ms"),
            ("off short", flashes(1.0, 3, 0.2, 0.199), "off 199.0 ms"),
            ("off long", flashes(1.0, 3, 0.2, 0.21) + flashes(2.31, 1, 0.2, 0.21), "off 290.0 ms"),
            ("old setting", flashes(21.0, 5, 0.2, 0.21), "on 200.0 ms"),
            ("other lines", [(1.0, 0x03), (1.2, 0x00)], "values 03h"),
        ]
        for label, writes, fault in cases:
            with self.subTest(label):
                faults, _, _ = analyse.judge_flashes(self.run_, writes)
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_a_pass_cut_by_the_end_request_may_be_short(self):
        run = make_run(os.path.join(self.work.name, "cut"), lines=[(0.3, "Flash Delay =  200")],
                       actions=[(0.0, "start somnilumina"), (3.0, "signal TERM")])
        writes = flashes(1.0, 3, 0.2, 0.21) + [(2.9, 0x01), (3.01, 0x00), (3.011, 0x01),
                                               (3.0111, 0x00)]
        self.assertEqual(analyse.judge_flashes(run, writes)[0], [])
        # ...but never longer than the setting
        writes = flashes(1.0, 3, 0.2, 0.21) + [(2.7, 0x01), (3.01, 0x00)]
        self.assertTrue(analyse.judge_flashes(run, writes)[0])


class Led_Row_Tests(unittest.TestCase):
    """The row's rule by how the emulated PC ran: every flash within 5 ms under KVM; under
    TCG, whose one CPU the host shares, each within 25 ms and their median within 2 ms."""

    def row(self, accel, writes):
        with tempfile.TemporaryDirectory() as d:
            main = make_run(os.path.join(d, "main"), [(0.3, "Flash Delay =  200")], [
                (0.0, "start somnilumina"), (20.0, "button down"), (20.6, "button up")])
            table = analyse.Table()
            analyse.check_leds(main, [main], [(1000.0 + t, v) for t, v in writes],
                               {"main": 1000.0}, table, accel)
        return table.rows[0]

    def test_the_rule_follows_the_accelerator(self):
        one_late = flashes(1.0, 20, 0.201, 0.208) + flashes(9.18, 1, 0.212, 0.208) + \
            flashes(9.6, 10, 0.201, 0.208)
        # every off-time 30 ms long: each within its bound, their median not
        off_long = flashes(1.0, 30, 0.201, 0.238)
        inverted = flashes(1.0, 30, 0.2095, 0.2)
        cases = [("kvm", one_late, False), ("tcg", one_late, True), ("tcg", inverted, False),
                 ("kvm", flashes(1.0, 30, 0.201, 0.208), True),
                 ("tcg", flashes(1.0, 20, 0.201, 0.208) + flashes(9.18, 1, 0.230, 0.208), False),
                 ("tcg", off_long, False), ("kvm", off_long, False)]
        for accel, writes, want in cases:
            with self.subTest(accel=accel, want=want):
                _, figure, _, result = self.row(accel, writes)
                self.assertEqual(result, want, figure)


class Mixer_Tests(unittest.TestCase):
    def test_only_the_warning_with_its_fix_counts(self):
        with tempfile.TemporaryDirectory() as d:
            muted = make_run(os.path.join(d, "m"), lines=[
                (0.7, "Audio:         default (SDL driver alsa, 48000 Hz)"),
                (0.7, "               but the alarm will not be heard: sound card muted and at zero"),
                (0.7, "               volume (Master off, Master at 0): amixer set"),
                (0.7, "               Master unmute; amixer set Master 80%")])
            plain = make_run(os.path.join(d, "p"), lines=[
                (0.7, "Audio:         default (SDL driver alsa, 48000 Hz)"),
                (0.8, "Keys: l flash the LEDs, t tone 400 Hz, q quit (the mixer is fine)")])
            self.assertIn("amixer set Master unmute", analyse.mixer_warning(muted))
            self.assertIsNone(analyse.mixer_warning(plain))

    def test_a_wrong_pitch_fails_the_row(self):
        rate = 48000
        samples = square(rate, 440.0, 0.25) + [0] * 12000 + square(rate, 400.13, 0.25)
        found = analyse.bursts(rate, samples)
        divisor, expected = analyse.tone_of(400)
        self.assertEqual(divisor, 2982)
        figure, ok = analyse.pitch_row(rate, samples, found, expected, divisor)
        self.assertFalse(ok, figure)
        figure, ok = analyse.pitch_row(rate, samples, found[1:], expected, divisor)
        self.assertTrue(ok, figure)


class Port_Tests(unittest.TestCase):
    """The rows of the port held by the monitor and asked for by another program."""

    def taken(self, directory, claimer, gap_at=None):
        lines = [(0.3, "Somnilumina")]
        t = 1.2
        while t < 9.0:
            lines.append((t, status_line(t)))
            t += 3.0 if gap_at is not None and gap_at <= t < gap_at + 0.4 else 0.42
        actions = [(0.0, "start somnilumina"), (3.0, "spawn claimer pid 99"),
                   (7.0, "button down"), (7.6, "button up"), (9.0, "key F1"), (9.9, "exit 0")]
        log = "# 3 22: 0: 7 Button Pressed\r\n# 1 22: 0: 9 File Closed\r\n"
        return make_run(directory, lines, actions, log, {"claimer.out": claimer})

    def row(self, check, *arguments):
        table = analyse.Table()
        check(*arguments, table)
        return table.rows[0]

    def test_another_claim_refused_at_once_passes(self):
        with tempfile.TemporaryDirectory() as d:
            run = self.taken(d, "5.0 claiming /dev/parport0\n"
                                "5.0 claim failed after 0.000100 s: ENXIO (No such device)\n")
            name, figure, _, result = self.row(analyse.check_port_taken, run)
        self.assertTrue(result, figure)

    def test_a_claim_that_waits_or_a_stalled_night_fails(self):
        cases = [
            ("it waited", "5.0 given up after 3.000 s: it was still waiting\n", None),
            ("it was granted", "5.0 claimed /dev/parport0 after 0.000 s\n", None),
            ("the night stalled", "5.0 claim failed after 0.0001 s: ENXIO (x)\n", 3.1),
        ]
        for label, claimer, gap in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                run = self.taken(d, claimer, gap)
                _, figure, _, result = self.row(analyse.check_port_taken, run)
                self.assertFalse(result, figure)

    def claimed(self, out, waiters, led_at):
        runs = os.path.join(out, "runs")
        run = make_run(os.path.join(runs, "claimed"), [(0.4, "Somnilumina")], [
            (0.0, "start somnilumina"), (0.0, "clock 100.0"), (20.0, "key F1"), (21.0, "exit 0")])
        with open(os.path.join(runs, "claim.log"), "w") as f:
            f.write("99.5 claimed /dev/parport0 after 0.000 s\n"
                    "107.5 waiting in PPCLAIM at release: %s\n107.5 released /dev/parport0\n"
                    % waiters)
        with open(os.path.join(out, "host-events"), "w") as f:
            f.write("1000.0 HIL-SYNC /tmp/runs/claimed\n")
        writes = [(1000.0 + t, v) for t, v in flashes(led_at, 3, 0.2, 0.21)]
        return run, writes, {"claimed": 1000.0}

    def test_port_let_go_needs_no_waiter_and_lit_leds(self):
        cases = [("fine", "none", 9.0, True),
                 ("a waiter", "310/312/somni-parport", 9.0, False),
                 ("LEDs while it was held", "none", 5.0, False),
                 ("LEDs far too late", "none", 16.0, False)]
        for label, waiters, led_at, want in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                run, writes, syncs = self.claimed(d, waiters, led_at)
                _, figure, _, result = self.row(analyse.check_claimed, run, writes, syncs, d)
                self.assertEqual(result, want, figure)


class Beep_Tests(unittest.TestCase):
    def test_one_step_of_the_recording_passes_a_beep_30_ms_long_does_not(self):
        good = [0.25] * 8 + [0.278]
        cases = [("as played", good, [0.25] * 8, True),
                 ("a step short", [0.229] + [0.25] * 8, [0.25] * 8, True),
                 ("30 ms long", [0.28] * 9, [0.22] * 8, False),
                 ("one far out", [0.25] * 8 + [0.30], [0.25] * 8, False)]
        for label, ons, offs, want in cases:
            with self.subTest(label):
                self.assertEqual(analyse.beeps_ok(ons, offs), want)


class Contention_Tests(unittest.TestCase):
    """A claim sleeping on the second port: the passes keep their pace, the stall is said, the
    end comes at once and says that the LEDs may be lit when the last write did not reach."""

    def second_port(self, d, gap_at=None, stall_line=True, end_line_at=11.5, last=0x00,
                    lit_line=True):
        lines, t = [(0.3, "Somnilumina")], 1.2
        while t < 10.0:
            lines.append((t, status_line(t)))
            t += 3.3 if gap_at is not None and gap_at <= t < gap_at + 0.42 else 0.42
        if lit_line:
            lines.append((end_line_at, "somnilumina: the LEDs may be lit: the last LED write ..."))
        actions = [(0.0, "start somnilumina"), (3.0, "spawn waiter pid 9"),
                   (10.0, "key F1"), (15.0, "exit 0")]
        log = "# 1 22: 0:10 File Closed\r\n"
        files = {"waiter.out": "5.0 claiming /dev/parport1\n"
                               "8.0 given up after 3.000 s: it was still waiting\n"}
        if stall_line:
            files["devices.log"] = ("x [1] somnilumina: parallel port /dev/parport0: the LEDs "
                                    "stalled: an LED write waited 2900 ms ...\n")
        run = make_run(os.path.join(d, "runs", "second_port"), lines, actions, log, files)
        writes = flashes(1.0, 4, 0.2, 0.21) + [(2.9, 0x01), (6.1, 0x00)] + \
            flashes(6.5, 8, 0.2, 0.21) + [(9.9, 0x01), (14.9, last)]
        return run, [(1000.0 + t, v) for t, v in writes], {"second_port": 1000.0}

    def test_the_row_fails_on_each_fault(self):
        cases = [("as it should", {}, True),
                 ("the passes stalled with the LEDs", {"gap_at": 3.0}, False),
                 ("the stall not said", {"stall_line": False}, False),
                 ("the end waited for the kernel", {"end_line_at": 14.0}, False),
                 ("lit at the end, unsaid", {"last": 0x01, "lit_line": False}, False)]
        for label, options, want in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                run, writes, syncs = self.second_port(d, **options)
                table = analyse.Table()
                analyse.check_second_port(run, writes, syncs, d, table)
                self.assertEqual(table.rows[0][3], want, table.rows[0][1])


class Lp_Contention_Tests(unittest.TestCase):
    """A claim sleeping on the second port while lp holds it for a print: the row of the second
    port, and lp must really have held the port for the whole run."""

    def lp_second(self, d, bound=True, still=True, looks=("lp",) * 16 + ("ppdev1",) * 4,
                  print_bytes=True, first_released=5.0, stalls=True, **options):
        run, writes, _ = Contention_Tests.second_port(None, d, **options)
        os.rename(os.path.join(d, "runs", "second_port"), os.path.join(d, "runs", "lp_second"))
        folder = os.path.join(d, "runs", "lp_second")
        with open(os.path.join(folder, "first.out"), "w") as f:
            f.write("3.1 claiming /dev/parport1\n3.11 claimed /dev/parport1 after 0.010 s\n"
                    "%.2f released /dev/parport1\n" % first_released)
        with open(os.path.join(folder, "waiter.out"), "w") as f:
            f.write("3.0 claiming /dev/parport1\n6.0 claimed /dev/parport1 after 3.000 s\n"
                    "7.0 released /dev/parport1\n")
        run = analyse.Run(folder)
        notes = "active\nlp\n" if bound else "active\n"
        notes += "time slice 60000\nprint start 100.0\n"
        notes += "print still running at 116.0: ended by the rig\n" if still else \
            "print ended before the run did\n"
        with open(os.path.join(d, "runs", "lp-second"), "w") as f:
            f.write(notes)
        with open(os.path.join(d, "runs", "lp-second-active"), "w") as f:
            f.write("99.9 none\n" + "".join("%.1f %s\n" % (100.6 + 0.5 * i, n)
                                             for i, n in enumerate(looks)))
        if stalls:
            with open(os.path.join(folder, "devices.log"), "a") as f:
                f.write("x [1] somnilumina: parallel port /dev/parport0: the LEDs stalled: an "
                        "LED write waited 800 ms ...\n")
        # The print's bytes beside the LED writes, from a second before the run on.
        if print_bytes:
            writes = sorted(writes + [(999.0 + 0.01 * i, analyse.LP_PRINT_BYTE)
                                      for i in range(1600)])
        return run, writes, {"lp_second": 1000.0}

    def test_the_row_fails_on_each_fault(self):
        cases = [("as it should", {}, True),
                 ("lp not on the second port", {"bound": False}, False),
                 ("the print ended before the run", {"still": False}, False),
                 ("another user of the port", {"looks": ("lp",) * 10 + ("none",) * 10}, False),
                 ("the claim not behind lp", {"first_released": 5.9}, False),
                 ("nothing printed", {"print_bytes": False}, False),
                 ("the passes stalled with the LEDs", {"gap_at": 3.0}, False),
                 ("the stall not said", {"stall_line": False}, False),
                 ("the second stall not said", {"stalls": False}, False),
                 ("the end waited for the kernel", {"end_line_at": 14.0}, False)]
        for label, options, want in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                run, writes, syncs = self.lp_second(d, **options)
                writes, printed = analyse.take_lp_print(writes, syncs)
                self.assertFalse([v for _, v in writes if v == analyse.LP_PRINT_BYTE])
                table = analyse.Table()
                analyse.check_lp_second(run, writes, syncs, printed, d, table)
                self.assertEqual(table.rows[0][3], want, table.rows[0][1])


class Table_Tests(unittest.TestCase):
    def test_every_failed_check_fails_the_rig(self):
        table = analyse.Table()
        table.add("goggles found (evdev)", "fine", True)
        table.add("hot-plug", "not run", None)
        self.assertEqual(table.failed(), [])
        table.add("port let go: LEDs work", "no writes", False)
        self.assertEqual([r[0] for r in table.failed()], ["port let go: LEDs work"])
        words = {r[0]: r[2] for r in table.rows}
        self.assertEqual(words["port let go: LEDs work"], "fail")
        self.assertEqual(words["hot-plug"], "skipped")

    def test_a_form_fails_on_a_row_it_lacks_or_could_not_judge(self):
        table = analyse.Table()
        table.add("goggles found (evdev)", "fine", True)
        table.add("hot-plug", "run missing", None)
        analyse.finish(table, ["goggles found (evdev)", "hot-plug", "tone pitch"], True)
        self.assertEqual(sorted(r[0] for r in table.failed()), ["hot-plug", "tone pitch"])
        figures = {r[0]: r[1] for r in table.rows}
        self.assertIn("missing", figures["tone pitch"])
        self.assertIn("run missing", figures["hot-plug"])
        # only when the guest was asked for some runs are the others' rows left skipped
        loose = analyse.Table()
        loose.add("hot-plug", "run missing", None)
        analyse.finish(loose, [], False)
        self.assertEqual(loose.failed(), [])

    def test_a_guest_that_stopped_half_way_fails(self):
        cases = [("ended", "1.0 HIL-NOTE run main limit 150\n2.0 HIL-NOTE done\n", "", True),
                 ("no end", "1.0 HIL-NOTE run main limit 150\n", "", False),
                 ("panic", "1.0 HIL-NOTE run main limit 150\n2.0 HIL-NOTE done\n",
                  "[ 9.1] Kernel panic - not syncing: Fatal exception\n", False),
                 ("given up", "1.0 HIL-NOTE run claimed limit 30\n1.5 HIL-GAVE-UP the guest "
                  "stopped answering 10 s into claimed\n2.0 HIL-NOTE done\n", "", False)]
        for label, events, console, want in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "host-events"), "w") as f:
                    f.write(events)
                with open(os.path.join(d, "console.log"), "w") as f:
                    f.write(console)
                table = analyse.Table()
                analyse.check_guest_end(d, table)
                self.assertEqual(table.rows[0][3], want, table.rows[0][1])


if __name__ == "__main__":
    unittest.main()
