#!/usr/bin/env python3
"""Boots the rig's emulated PC once and collects what it leaves.

    boot.py --kernel VMLINUZ --initrd CPIO --out DIR [--mode short|full] [--accel tcg|kvm]
            [--timeout SECONDS]

The PC: one CPU, an ISA parallel port at 378h (its writes traced by qemu's
parallel_ioport_write trace point into DIR/parallel.trace; the trace does not say which port, and
nothing writes the data register of the second port, at 278h, after the boot), an AC97 card recording to
DIR/ac97.wav, a USB sound card on an xHCI controller recording to DIR/usb1.wav (and, once it
has been pulled out and put back through qemu's monitor, to DIR/usb2.wav), the console on the
first serial line (DIR/console.log) and the rig's control line on the second. The guest asks
for the USB card to be pulled and put back with "HIL-HOST usb-del" / "HIL-HOST usb-add" lines
and sends its results as a base64 tar between HIL-FILES and HIL-END, unpacked into DIR/runs;
its driver says HIL-ALIVE every second while a program runs, so that a guest that has stopped
is given up on within 10 s.
Exit status 0 when the guest sent its results and the note of its last run's end, 1 when it did
not (it panicked, froze or ended early), 3 when qemu would not start.
"""
import argparse
import base64
import io
import json
import os
import socket
import subprocess
import sys
import tarfile
import time


class Qmp:
    """qemu's machine protocol on a unix socket: enough to pull and put back a device."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.file = self.sock.makefile("rwb", buffering=0)
        self.read()  # the greeting
        self.command("qmp_capabilities")

    def read(self):
        while True:
            line = self.file.readline()
            if not line:
                raise EOFError("qmp closed")
            reply = json.loads(line)
            if "event" not in reply:
                return reply

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.file.write((json.dumps(message) + "\r\n").encode())
        return self.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", default="short")
    parser.add_argument("--accel", default="tcg")
    parser.add_argument("--timeout", type=float, default=540)
    parser.add_argument("--runs", default="", help="only these runs (NAME,NAME...)")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    control_path = os.path.join(out, "control.sock")
    qmp_path = os.path.join(out, "qmp.sock")
    for path in (control_path, qmp_path):
        if os.path.exists(path):
            os.unlink(path)
    for name in ("ac97.wav", "usb1.wav", "usb2.wav", "parallel.trace"):
        if os.path.exists(os.path.join(out, name)):
            os.unlink(os.path.join(out, name))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(control_path)
    server.listen(1)

    command = [
        "qemu-system-x86_64", "-accel", args.accel, "-m", "768", "-smp", "1",
        "-display", "none", "-no-reboot", "-nic", "none", "-monitor", "none",
        "-kernel", args.kernel, "-initrd", args.initrd,
        "-append", "console=ttyS0 quiet panic=-1 hil.mode=" + args.mode +
        (" hil.runs=" + args.runs if args.runs else ""),
        "-serial", "file:" + os.path.join(out, "console.log"),
        "-chardev", "socket,id=control,path=" + control_path,
        "-serial", "chardev:control",
        "-qmp", "unix:" + qmp_path + ",server=on,wait=off",
        "-parallel", "none",
        "-chardev", "null,id=lp0", "-device", "isa-parallel,chardev=lp0,iobase=0x378,irq=7",
        "-chardev", "null,id=lp1", "-device", "isa-parallel,chardev=lp1,iobase=0x278,irq=7",
        "-trace", "parallel_ioport_write,file=" + os.path.join(out, "parallel.trace"),
        "-msg", "timestamp=on",
        "-audiodev", "wav,id=snd0,path=" + os.path.join(out, "ac97.wav"),
        "-device", "AC97,audiodev=snd0",
        "-device", "qemu-xhci,id=xhci",
        "-audiodev", "wav,id=usb1,path=" + os.path.join(out, "usb1.wav"),
        "-audiodev", "wav,id=usb2,path=" + os.path.join(out, "usb2.wav"),
        "-device", "usb-audio,id=usbsnd,audiodev=usb1,bus=xhci.0",
    ]
    with open(os.path.join(out, "qemu.cmd"), "w") as f:
        f.write(" ".join(command) + "\n")
    started = time.time()
    qemu_err = open(os.path.join(out, "qemu.err"), "w")
    try:
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=qemu_err,
                                stderr=subprocess.STDOUT)
    except OSError as error:
        print("boot: cannot start qemu: %s" % error, file=sys.stderr)
        return 3
    deadline = started + args.timeout
    server.settimeout(30)
    try:
        connection, _ = server.accept()
    except socket.timeout:
        qemu.kill()
        print("boot: qemu did not connect the control line", file=sys.stderr)
        return 3
    events = open(os.path.join(out, "host-events"), "w")
    qmp = None
    got_files = False
    finished = False
    buffer = b""
    files = None
    run_name = None
    connection.settimeout(1.0)
    # A run that goes quiet for longer than its limit has stopped the guest: give up on it. The
    # guest's driver says HIL-ALIVE every second while its program runs, so that a stopped
    # guest is seen within alive_limit seconds; until the first, the run's own limit holds.
    alive_limit = 10.0
    quiet_limit = 60.0
    last_heard = time.time()
    gave_up = None
    while time.time() < deadline and qemu.poll() is None:
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            if files is None and time.time() - last_heard > quiet_limit:
                gave_up = "the guest stopped answering %.0f s into %s" % (
                    time.time() - last_heard, run_name or "its start")
                break
            continue
        last_heard = time.time()
        if not chunk:
            break
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            text = line.decode(errors="replace").rstrip("\r")
            if files is not None:
                if text == "HIL-END":
                    data = base64.b64decode("".join(files))
                    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                        tar.extractall(out)
                    files = None
                    got_files = True
                else:
                    files.append(text)
                continue
            if text == "HIL-FILES":
                files = []
                continue
            if text == "HIL-ALIVE":
                quiet_limit = alive_limit
                continue
            events.write("%.6f %s\n" % (time.time(), text))
            events.flush()
            if text == "HIL-NOTE done":
                finished = True
            if text.startswith("HIL-NOTE run "):
                words = text.split()
                run_name = words[2]
                quiet_limit = float(words[4]) + 20 if len(words) > 4 else 220.0
            if text.startswith("HIL-HOST "):
                request = text[len("HIL-HOST "):].strip()
                if qmp is None:
                    qmp = Qmp(qmp_path, deadline)
                if request == "usb-del":
                    reply = qmp.command("device_del", id="usbsnd")
                elif request == "usb-add":
                    reply = qmp.command("device_add", driver="usb-audio", id="usbsnd2",
                                        audiodev="usb2", bus="xhci.0")
                else:
                    reply = {"error": "unknown request"}
                events.write("%.6f reply %s %s\n" % (time.time(), request,
                                                     json.dumps(reply)))
                events.flush()
    if gave_up:
        events.write("%.6f HIL-GAVE-UP %s\n" % (time.time(), gave_up))
        print("boot: " + gave_up, file=sys.stderr)
        qemu.kill()
    try:
        qemu.wait(timeout=max(1.0, min(20.0, deadline - time.time())))
    except subprocess.TimeoutExpired:
        qemu.kill()
        qemu.wait()
        events.write("%.6f qemu killed at the time limit\n" % time.time())
    events.write("%.6f qemu ended %s\n" % (time.time(), qemu.returncode))
    events.close()
    with open(os.path.join(out, "boot-seconds"), "w") as f:
        f.write("%.1f\n" % (time.time() - started))
    # Results alone are not enough: a guest that panicked or froze after its first runs sent
    # some. It ended its runs only when its last note came.
    return 0 if got_files and finished and not gave_up else 1


if __name__ == "__main__":
    sys.exit(main())
