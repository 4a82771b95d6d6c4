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
        writes = []
        t = 100.0
        for _ in range(5):
            writes += [(t, 0x01), (t + 0.001, 0x01), (t + 0.2, 0x00), (t + 0.3, 0x00)]
            t += 0.41
        on, off = analyse.led_periods(writes)
        self.assertEqual(len(on), 5)
        self.assertEqual(len(off), 4)
        for x in on:
            self.assertAlmostEqual(x, 0.2, places=6)
        for x in off:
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


class Table_Tests(unittest.TestCase):
    def test_only_checks_expected_to_pass_fail_the_rig(self):
        table = analyse.Table()
        table.add("port let go: LEDs work", "no sound", False)
        table.add("goggles found (evdev)", "fine", True)
        table.add("hot-plug", "not run", None)
        self.assertEqual(table.failed_unexpectedly(), [])
        table.add("LED flashing 200 ms", "no writes", False)
        self.assertEqual([r[0] for r in table.failed_unexpectedly()], ["LED flashing 200 ms"])
        words = {r[0]: r[2] for r in table.rows}
        self.assertTrue(words["port let go: LEDs work"].startswith("fail (expected to fail until"))
        self.assertEqual(words["hot-plug"], "skipped")


if __name__ == "__main__":
    unittest.main()
