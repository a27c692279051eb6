#!/usr/bin/env python3
"""Soak run of the real application: see bench/soak/README.md.

Runs build/Vitrine/vitrine under an Xvfb of its own against a Retail catalog
served by server.py, changes the catalog every interval, taps, cuts the
network, jumps the wall clock, and every sample interval records a screenshot,
the X window tree, the process's memory, descriptors and threads and the log's
row count. Ends with a summary (summary.md and summary.json in the output
folder, also printed).
"""

import argparse
import datetime
import hashlib
import json
import os
import plistlib
import random
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MAIN_ID = "soak-main"
MAIN_ASSET = "main.webm"
DEFAULTS_DOMAIN = "com.kelda.vzr.vitrine"
MANAGED_FILE = "com.kelda.configuration.managed.plist"
# One cycle of catalog changes; each lasts one change interval.
CYCLE = ["new-hash", "new-item", "remove-selected", "restore-selected", "unreachable", "404", "slow-new-hash",
         "network-cut"]
# Clip patterns that are never mostly black (videotestsrc numbering).
PATTERNS = [0, 13, 24, 19, 25, 15]


def now():
    return time.time()


class Soak:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.home = os.path.join(self.out, "home")
        self.served = os.path.join(self.out, "server")
        self.shots = os.path.join(self.out, "shots")
        self.trees = os.path.join(self.out, "trees")
        for folder in (self.home, self.served, self.shots, self.trees):
            os.makedirs(folder, exist_ok=True)
        self.events_file = open(os.path.join(self.out, "events.jsonl"), "a", encoding="utf-8")
        self.samples_file = open(os.path.join(self.out, "samples.jsonl"), "a", encoding="utf-8")
        self.app_log = open(os.path.join(self.out, "vitrine.log"), "ab")
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.process = None
        self.process_started = 0.0
        self.exit_cause = None
        self.menu_by_design = False
        self.generation = 0
        self.server = None
        self.xvfb = None
        self.display = None
        self.netns = None
        self.veth = None
        self.t0 = now()
        self.version = 0
        self.state = {}
        self.catalog_items = {}
        self.main_variant = 0
        self.main_hashes = set()
        self.extra_count = 0
        self.clips = {}
        self.hash_cache = {}
        self.last_staff = 0.0
        self.faketime_file = os.path.join(self.out, "faketime")
        self.samples = []
        self.events = []
        self.random = random.Random(args.seed)

    # MARK: - Records

    def event(self, kind, **details):
        entry = dict(details, kind=kind, t=now(), elapsed=round(now() - self.t0, 1))
        with self.lock:
            self.events.append(entry)
            self.events_file.write(json.dumps(entry) + "\n")
            self.events_file.flush()
        print(f"[{entry['elapsed']:7.1f}s] {kind} {json.dumps(details) if details else ''}", flush=True)

    # MARK: - Set-up

    def make_clips(self):
        variants = len(PATTERNS)
        for index in range(variants + 1):
            name = f"main-v{index}.webm" if index < variants else "extra.webm"
            path = os.path.join(self.served, name)
            pattern = PATTERNS[index % variants] if index < variants else 11
            if not os.path.exists(path):
                subprocess.run(
                    ["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={120 + index}", f"pattern={pattern}",
                     "horizontal-speed=4", "!", "video/x-raw,width=640,height=360,framerate=30/1", "!", "vp8enc",
                     "deadline=1", "keyframe-max-dist=30", "!", "webmmux", "!", "filesink", f"location={path}"],
                    check=True, timeout=300)
            with open(path, "rb") as handle:
                self.clips[name] = hashlib.sha256(handle.read()).hexdigest()

    def free_port(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            return probe.getsockname()[1]

    def set_up_network(self):
        """The server in a network namespace of its own behind a veth pair (so
        the network can be cut), else on loopback."""
        if self.args.no_netns or os.geteuid() != 0 or not shutil.which("ip"):
            self.host, self.port = "127.0.0.1", self.free_port()
            self.event("network", where="loopback", host=self.host, port=self.port)
            return
        pid = os.getpid()
        self.netns = f"vsoak{pid}"
        self.veth = (f"vsk{pid}h"[:15], f"vsk{pid}n"[:15])
        subnet = f"10.254.{pid % 250}"
        commands = [
            ["ip", "netns", "add", self.netns],
            ["ip", "link", "add", self.veth[0], "type", "veth", "peer", "name", self.veth[1], "netns", self.netns],
            ["ip", "addr", "add", f"{subnet}.1/30", "dev", self.veth[0]],
            ["ip", "link", "set", self.veth[0], "up"],
            ["ip", "netns", "exec", self.netns, "ip", "addr", "add", f"{subnet}.2/30", "dev", self.veth[1]],
            ["ip", "netns", "exec", self.netns, "ip", "link", "set", self.veth[1], "up"],
            ["ip", "netns", "exec", self.netns, "ip", "link", "set", "lo", "up"],
        ]
        try:
            for command in commands:
                subprocess.run(command, check=True, capture_output=True, timeout=20)
        except (subprocess.SubprocessError, OSError) as error:
            self.tear_down_network()
            self.host, self.port = "127.0.0.1", self.free_port()
            self.event("network", where="loopback", reason=f"no network namespace: {error}")
            return
        self.host, self.port = f"{subnet}.2", 8080
        self.event("network", where="namespace", namespace=self.netns, host=self.host, port=self.port)

    def tear_down_network(self):
        if self.veth:
            subprocess.run(["ip", "link", "del", self.veth[0]], capture_output=True, timeout=20)
        if self.netns:
            subprocess.run(["ip", "netns", "del", self.netns], capture_output=True, timeout=20)
        self.veth = self.netns = None

    def set_link(self, up):
        if self.netns:
            subprocess.run(["ip", "netns", "exec", self.netns, "ip", "link", "set", self.veth[1],
                            "up" if up else "down"], check=True, capture_output=True, timeout=20)

    def start_server(self):
        ready = os.path.join(self.served, "server.ready")
        if os.path.exists(ready):
            os.remove(ready)
        command = [sys.executable, os.path.join(HERE, "server.py"), "--state", self.served, "--host", self.host,
                   "--port", str(self.port)]
        if self.netns:
            command = ["ip", "netns", "exec", self.netns] + command
        self.server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=open(
            os.path.join(self.out, "server.log"), "ab"))
        deadline = now() + 20
        while not os.path.exists(ready):
            if now() > deadline or self.server.poll() is not None:
                raise RuntimeError("the catalog server did not start (see server.log)")
            time.sleep(0.1)

    def stop_server(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.server = None

    def start_xvfb(self):
        read, write = os.pipe()
        width, height = self.args.size.split("x")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-noreset", "-nolisten",
             "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.out, "xvfb.log"),
                                                                                 "ab"))
        os.close(write)
        number = b""
        deadline = now() + 30
        while not number.endswith(b"\n") and now() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise RuntimeError("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.decode().strip()
        self.event("display", display=self.display, size=self.args.size)

    def provision(self):
        configuration = os.path.join(self.home, "Configuration")
        os.makedirs(configuration, mode=0o700, exist_ok=True)
        with open(os.path.join(configuration, MANAGED_FILE), "wb") as handle:
            plistlib.dump({"RetailSettings": {"configURL": f"http://{self.host}:{self.port}/catalog.plist",
                                              "storeID": "R001", "countryCode": "GB"}}, handle)
        self.write_selection(MAIN_ID)
        with open(self.faketime_file, "w", encoding="utf-8") as handle:
            handle.write("+0\n")

    # MARK: - Catalog

    def asset_url(self, name):
        return f"http://{self.host}:{self.port}/assets/{name}"

    def write_state(self, mode=None, kind="start", change_catalog=True):
        if change_catalog:
            self.version += 1
            campaigns = {}
            for identifier, (asset, file) in sorted(self.catalog_items.items()):
                campaigns[identifier] = {
                    "CampaignLabel": identifier,
                    "SynchronizedPlayback": identifier == MAIN_ID,
                    "Videos": [{"URL": self.asset_url(asset), "SHA256": self.clips[file], "Orientations": "All"}],
                }
            name = f"catalog-{self.version}.plist"
            with open(os.path.join(self.served, name), "wb") as handle:
                plistlib.dump({"Campaigns": campaigns}, handle)
            self.state["catalog"] = name
            self.state["version"] = self.version
            self.state["assets"] = {asset: file for asset, file in self.catalog_items.values()}
            # A removed item's address still answers with its last bytes.
            self.state["assets"].setdefault(MAIN_ASSET, f"main-v{self.main_variant}.webm")
        self.state["mode"] = mode or "normal"
        self.state.setdefault("slow_seconds", 10)
        self.state.setdefault("slow_rate", 16384)
        temporary = os.path.join(self.served, "state.json.tmp")
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(self.state, handle)
        os.replace(temporary, os.path.join(self.served, "state.json"))
        main = self.catalog_items.get(MAIN_ID)
        self.event("catalog", change=kind, version=self.version, mode=self.state["mode"],
                   main_hash=self.clips[main[1]][:12] if main else None,
                   items=sorted(self.catalog_items))

    def initial_catalog(self):
        self.catalog_items = {MAIN_ID: (MAIN_ASSET, "main-v0.webm")}
        self.main_hashes.add(self.clips["main-v0.webm"])
        self.write_state(kind="initial")

    def new_main_variant(self):
        self.main_variant = (self.main_variant + 1) % len(PATTERNS)
        file = f"main-v{self.main_variant}.webm"
        self.main_hashes.add(self.clips[file])
        self.catalog_items[MAIN_ID] = (MAIN_ASSET, file)

    def change_catalog(self, index):
        """Ends the previous step's failure and applies step `index` of the cycle."""
        kind = CYCLE[index % len(CYCLE)]
        if self.server is None:
            self.start_server()
        self.set_link(True)
        if kind == "new-hash":
            self.new_main_variant()
            self.write_state(kind=kind)
        elif kind == "new-item":
            self.extra_count += 1
            self.catalog_items[f"soak-extra-{self.extra_count}"] = (f"extra-{self.extra_count}.webm", "extra.webm")
            self.write_state(kind=kind)
        elif kind == "remove-selected":
            self.removed_main = self.catalog_items.pop(MAIN_ID)
            self.write_state(kind=kind)
        elif kind == "restore-selected":
            self.catalog_items[MAIN_ID] = self.removed_main
            self.write_state(kind=kind)
        elif kind == "unreachable":
            self.write_state(kind=kind, change_catalog=False)
            self.stop_server()
            self.event("server", stopped=True)
        elif kind == "404":
            self.write_state(mode="404", kind=kind, change_catalog=False)
        elif kind == "slow-new-hash":
            self.new_main_variant()
            self.write_state(mode="slow", kind=kind)
        elif kind == "network-cut":
            if self.netns:
                self.write_state(kind=kind, change_catalog=False)
                self.set_link(False)
                self.event("network-cut", link="down")
            else:
                self.write_state(mode="hang", kind=kind, change_catalog=False)
        return kind

    def served_catalog_has_main(self):
        return MAIN_ID in self.catalog_items

    # MARK: - The application

    def defaults_path(self):
        return os.path.join(self.home, "Library", "Preferences", DEFAULTS_DOMAIN + ".plist")

    def read_defaults(self):
        try:
            with open(self.defaults_path(), "rb") as handle:
                return plistlib.load(handle)
        except (OSError, plistlib.InvalidFileException, ValueError, struct.error, KeyError):
            return None

    def write_selection(self, identifier):
        """What staff do in the status menu, done while the application is down."""
        defaults = self.read_defaults() or {}
        defaults["SelectedVideo"] = identifier
        path = self.defaults_path()
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path + ".soak", "wb") as handle:
            plistlib.dump(defaults, handle, fmt=plistlib.FMT_BINARY)
        os.replace(path + ".soak", path)

    def application_environment(self):
        environment = dict(os.environ, VITRINE_HOME=self.home, DISPLAY=self.display, VITRINE_LOG_STDERR="1")
        environment.pop("WAYLAND_DISPLAY", None)
        library = self.faketime_library()
        if library and not self.args.no_clock_jump:
            environment.update(LD_PRELOAD=library, FAKETIME_TIMESTAMP_FILE=self.faketime_file,
                               FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_CACHE_DURATION="1")
        return environment

    def faketime_library(self):
        for candidate in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                          "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                          "/usr/lib/faketime/libfaketimeMT.so.1"):
            if os.path.exists(candidate):
                return candidate
        return None

    def supervise(self):
        """Starts the application again 1 s after every exit, as the kiosk's
        systemd unit does (Restart=always, RestartSec=1)."""
        while not self.stopping.is_set():
            defaults = self.read_defaults() or {}
            if "SelectedVideo" not in defaults and self.served_catalog_has_main():
                self.write_selection(MAIN_ID)
                self.event("staff-selection", item=MAIN_ID)
            usable = self.usable_selection(self.read_defaults())
            process = subprocess.Popen([self.args.binary], env=self.application_environment(),
                                       stdout=self.app_log, stderr=self.app_log, stdin=subprocess.DEVNULL)
            with self.lock:
                self.process, self.process_started, self.exit_cause = process, now(), None
                self.generation += 1
                # Without a usable selection the application opens the status menu.
                self.menu_by_design = not usable
            self.event("start", pid=process.pid, generation=self.generation, status_menu=not usable)
            status = process.wait()
            with self.lock:
                cause = self.exit_cause or "exited by itself"
                lifetime = now() - self.process_started
                self.process = None
            self.event("exit", pid=process.pid, status=status, cause=cause, lifetime=round(lifetime, 1))
            if self.stopping.wait(1.0):
                break

    def usable_selection(self, defaults):
        """The stored selection names an item of the application's cached catalog."""
        items = self.application_items(defaults)
        return bool(defaults) and defaults.get("SelectedVideo") == MAIN_ID and items is not None and MAIN_ID in items

    def signal_application(self, signal_number, cause):
        with self.lock:
            process = self.process
            if process is None or process.poll() is not None:
                return False
            self.exit_cause = cause
        try:
            process.send_signal(signal_number)
        except ProcessLookupError:
            return False
        return True

    def running_age(self):
        with self.lock:
            if self.process is None or self.process.poll() is not None:
                return None, None
            return self.process.pid, now() - self.process_started

    def tap(self, reason):
        pid, age = self.running_age()
        selection = (self.read_defaults() or {}).get("SelectedVideo")
        if pid is None or age < 5 or selection != MAIN_ID or self.menu_by_design:
            # The status menu is up without a selection: a random tap there
            # could press anything, so staff leave it alone.
            self.event("tap-skipped", reason=reason, running=pid is not None, selection=selection,
                       status_menu=self.menu_by_design)
            return
        width, height = (int(value) for value in self.args.size.split("x"))
        x, y = self.random.randrange(40, width - 40), self.random.randrange(40, height - 40)
        with self.lock:
            self.exit_cause = f"tap ({reason})"
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display), capture_output=True, timeout=20)
        self.event("tap", x=x, y=y, reason=reason, pid=pid)
        threading.Thread(target=self.check_tap, args=(pid,), daemon=True).start()

    def check_tap(self, pid):
        """A tap on the loop ends the application; one that does not is noted."""
        deadline = now() + 10
        while now() < deadline:
            if self.running_age()[0] != pid:
                return
            time.sleep(0.2)
        with self.lock:
            if self.process is not None and self.process.pid == pid:
                self.exit_cause = None
        self.event("tap-ignored", pid=pid)

    def jump_clock(self, offset, reason):
        with open(self.faketime_file + ".tmp", "w", encoding="utf-8") as handle:
            handle.write(f"{offset:+d}\n")
        os.replace(self.faketime_file + ".tmp", self.faketime_file)
        self.event("clock-jump", offset_seconds=offset, reason=reason)

    # MARK: - Samples

    def grab(self):
        """The root window's pixels through xwd: (width, height, rows of RGB bytes)."""
        data = subprocess.run(["xwd", "-root", "-silent", "-display", self.display], capture_output=True,
                              timeout=30, check=True).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, _, _, depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
        colors = fields[19]
        if bits_per_pixel != 32:
            raise RuntimeError(f"unexpected xwd pixel size {bits_per_pixel} (depth {depth})")
        start = header_size + colors * 12
        little = byte_order == 0

        def channel_offset(mask):
            shift = (mask & -mask).bit_length() - 1
            byte = shift // 8
            return byte if little else 3 - byte

        offsets = [channel_offset(mask) for mask in (red_mask, green_mask, blue_mask)]
        rows = [data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4] for y in range(height)]
        return width, height, rows, offsets

    @staticmethod
    def grid(width, height, rows, offsets, step=8):
        values = []
        for y in range(0, height, step):
            row = rows[y]
            for x in range(0, width, step):
                base = x * 4
                values.append((row[base + offsets[0]], row[base + offsets[1]], row[base + offsets[2]]))
        return values

    @staticmethod
    def write_png(path, width, height, rows, offsets, scale=2):
        out_width = (width + scale - 1) // scale
        raw = bytearray()
        for y in range(0, height, scale):
            row = rows[y]
            line = bytearray(out_width * 3)
            for channel in range(3):
                line[channel::3] = row[offsets[channel]::4 * scale][:out_width]
            raw += b"\x00" + line
        out_height = len(range(0, height, scale))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as handle:
            handle.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", out_width, out_height, 8, 2,
                                                                           0, 0, 0))
                         + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))

    def windows(self, index):
        """Viewable top-level windows (children of the root; no window manager runs)."""
        environment = dict(os.environ, DISPLAY=self.display)
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=environment, capture_output=True, text=True,
                              timeout=30).stdout
        with open(os.path.join(self.trees, f"{index:05d}.txt"), "w", encoding="utf-8") as handle:
            handle.write(tree)
        children = subprocess.run(["xwininfo", "-root", "-children"], env=environment, capture_output=True,
                                  text=True, timeout=30).stdout
        found = []
        for line in children.splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            identifier = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", identifier], env=environment, capture_output=True,
                                  text=True, timeout=30).stdout
            facts = {}
            for detail in info.splitlines():
                if ":" in detail:
                    key, _, value = detail.strip().partition(":")
                    facts[key.strip()] = value.strip()
            if facts.get("Map State") != "IsViewable" or facts.get("Class") != "InputOutput":
                continue
            width, height = int(facts.get("Width", 0)), int(facts.get("Height", 0))
            if width * height <= 1:
                continue
            name = line[len(identifier):].split(":")[0].strip()
            found.append({"id": identifier, "name": name, "x": int(facts.get("Absolute upper-left X", 0)),
                          "y": int(facts.get("Absolute upper-left Y", 0)), "width": width, "height": height})
        return found

    def process_facts(self, pid):
        facts = {}
        try:
            with open(f"/proc/{pid}/status", encoding="utf-8") as handle:
                for line in handle:
                    if line.startswith("VmRSS:"):
                        facts["rss_kb"] = int(line.split()[1])
                    elif line.startswith("Threads:"):
                        facts["threads"] = int(line.split()[1])
            facts["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
        except (OSError, ValueError):
            pass
        return facts

    def log_rows(self):
        path = os.path.join(self.home, "Library", "Logs", "logs.sqlite")
        if not os.path.exists(path):
            return None
        try:
            connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
            try:
                return connection.execute("SELECT count(*) FROM entries").fetchone()[0]
            finally:
                connection.close()
        except sqlite3.Error:
            return None

    def playable_file(self):
        """A whole file of any version the selected item has had lies in the content folder."""
        folder = os.path.join(self.home, "Library", "Application Support", "ScreensaverContent")
        try:
            names = os.listdir(folder)
        except OSError:
            return None
        for name in names:
            path = os.path.join(folder, name)
            if name.startswith(".") or not os.path.isfile(path):
                continue
            stat = os.stat(path)
            key = (path, stat.st_size, stat.st_mtime_ns)
            if key not in self.hash_cache:
                with open(path, "rb") as handle:
                    self.hash_cache[key] = hashlib.sha256(handle.read()).hexdigest()
            if self.hash_cache[key] in self.main_hashes:
                return name
        return None

    def application_items(self, defaults):
        data = defaults.get("CachedVideoItems") if defaults else None
        if not isinstance(data, bytes):
            return None
        try:
            return [item.get("id") for item in plistlib.loads(data) if isinstance(item, dict)]
        except (plistlib.InvalidFileException, ValueError, struct.error):
            return None

    def sample(self, index):
        started = now()
        pid, age = self.running_age()
        entry = {"index": index, "t": started, "elapsed": round(started - self.t0, 1), "pid": pid,
                 "age": round(age, 1) if age is not None else None, "generation": self.generation}
        if pid:
            entry.update(self.process_facts(pid))
        entry["log_rows"] = self.log_rows()
        defaults = self.read_defaults()
        entry["selection"] = defaults.get("SelectedVideo") if defaults else None
        items = self.application_items(defaults)
        entry["app_has_item"] = items is not None and MAIN_ID in items
        entry["playable_file"] = self.playable_file()
        entry["status_menu"] = bool(pid and self.menu_by_design)
        entry["expected_playing"] = bool(pid and age >= self.args.grace and entry["selection"] == MAIN_ID
                                         and entry["app_has_item"] and entry["playable_file"]
                                         and not entry["status_menu"])
        try:
            found = self.windows(index)
            entry["windows"] = found
            width, height = (int(value) for value in self.args.size.split("x"))
            full = [w for w in found if w["width"] >= width and w["height"] >= height and w["x"] <= 0
                    and w["y"] <= 0]
            entry["stray"] = len(found) > 1 or (len(found) == 1 and not full)
            entry["no_window"] = not found
        except (subprocess.SubprocessError, OSError, ValueError) as error:
            entry["windows_error"] = str(error)
        try:
            first = self.grab()
            time.sleep(0.5)
            second = self.grab()
            values = self.grid(*first)
            later = self.grid(*second)
            dark = sum(1 for value in values if max(value) < 24)
            changed = sum(1 for a, b in zip(values, later) if max(abs(p - q) for p, q in zip(a, b)) > 8)
            entry["black_fraction"] = round(dark / len(values), 4)
            entry["changed_fraction"] = round(changed / len(values), 4)
            entry["black"] = entry["black_fraction"] >= 0.98
            entry["frozen"] = entry["changed_fraction"] < 0.001
            self.write_png(os.path.join(self.shots, f"{index:05d}.png"), *second)
        except (subprocess.SubprocessError, OSError, RuntimeError, struct.error) as error:
            entry["screen_error"] = str(error)
        with self.lock:
            self.samples.append(entry)
            self.samples_file.write(json.dumps(entry) + "\n")
            self.samples_file.flush()
        flags = [name for name in ("stray", "black", "frozen", "no_window") if entry.get(name)]
        print(f"[{entry['elapsed']:7.1f}s] sample {index}: pid {pid} rss {entry.get('rss_kb')} kB fds "
              f"{entry.get('fds')} threads {entry.get('threads')} log {entry['log_rows']} windows "
              f"{len(entry.get('windows', []))} {'expected playing ' if entry['expected_playing'] else ''}"
              f"{' '.join(flags)}", flush=True)

    def sampler(self):
        index = 0
        while not self.stopping.is_set():
            due = self.t0 + index * self.args.sample_interval
            if self.stopping.wait(max(0.0, due - now())):
                break
            try:
                self.sample(index)
            except Exception as error:  # a bad sample must not end the soak
                self.event("sample-error", index=index, error=repr(error))
            index += 1

    # MARK: - The run

    def kill_during_download(self, since, deadline):
        """SIGKILL while the selected item's video is coming in slowly."""
        in_flight, offset = {}, 0
        path = os.path.join(self.served, "requests.jsonl")
        while now() < deadline and not self.stopping.is_set():
            try:
                with open(path, encoding="utf-8") as handle:
                    handle.seek(offset)
                    text = handle.read()
            except OSError:
                text = ""
            complete = text[:text.rfind("\n") + 1]
            offset += len(complete.encode("utf-8"))
            for line in complete.splitlines():
                try:
                    request = json.loads(line)
                except ValueError:
                    continue
                if request.get("path") != "/assets/" + MAIN_ASSET or request.get("t", 0) < since:
                    continue
                if request.get("event") == "begin":
                    in_flight[request.get("id")] = request["t"]
                elif request.get("event") == "end":
                    in_flight.pop(request.get("id"), None)
            if any(now() - begun >= 3 for begun in in_flight.values()):
                if self.signal_application(signal.SIGKILL, "killed mid-download"):
                    self.event("kill", signal="SIGKILL", during="slow video download")
                return
            time.sleep(0.5)
        self.event("kill-skipped", reason="no slow video download in progress")

    def run(self):
        duration = self.args.duration * 60
        self.make_clips()
        self.set_up_network()
        self.initial_catalog()
        self.start_server()
        self.start_xvfb()
        self.provision()
        if not self.args.no_clock_jump and not self.faketime_library():
            self.event("clock-jump-unavailable", reason="libfaketime is not installed (bench/soak/setup)")
        self.warm_up()
        self.t0 = now()
        self.event("soak", duration_minutes=self.args.duration, change_interval=self.args.change_interval,
                   sample_interval=self.args.sample_interval, binary=self.args.binary, out=self.out,
                   seed=self.args.seed)
        supervisor = threading.Thread(target=self.supervise, daemon=True)
        supervisor.start()
        sampler = threading.Thread(target=self.sampler, daemon=True)
        sampler.start()

        plan = []  # (time, action, argument)
        change = 0
        while (change + 1) * self.args.change_interval < duration:
            at = (change + 1) * self.args.change_interval
            plan.append((at, "change", change))
            if self.random.random() < self.args.refresh_tap_probability or CYCLE[change % len(CYCLE)] in (
                    "slow-new-hash", "restore-selected"):
                plan.append((at + self.random.uniform(4, min(20, self.args.change_interval / 3)), "tap",
                             "after a catalog change"))
            change += 1
        if self.args.tap_interval > 0:
            at = self.random.expovariate(1 / self.args.tap_interval)
            while at < duration:
                plan.append((at, "tap", "random"))
                at += self.random.expovariate(1 / self.args.tap_interval)
        if not self.args.no_clock_jump and self.faketime_library():
            plan.append((duration * 0.5, "jump", "forward"))
            plan.append((duration * 0.8, "jump", "back"))
        plan.sort(key=lambda step: step[0])

        for at, action, argument in plan:
            while now() < self.t0 + at:
                if self.stopping.wait(min(1.0, self.t0 + at - now())):
                    break
                self.staff_check()
            if self.stopping.is_set():
                break
            if action == "change":
                change_time = now()
                kind = self.change_catalog(argument)
                if kind == "slow-new-hash":
                    threading.Thread(target=self.kill_during_download,
                                     args=(change_time, change_time + 1.5 * self.args.change_interval),
                                     daemon=True).start()
            elif action == "tap":
                self.tap(argument)
            elif action == "jump":
                if argument == "forward":
                    real = datetime.datetime.now().astimezone()
                    midnight = (real + datetime.timedelta(days=1)).replace(hour=0, minute=0, second=0,
                                                                           microsecond=0)
                    self.jump_clock(int((midnight - real).total_seconds()) - 30, "to 30 s before local midnight")
                else:
                    self.jump_clock(0, "back to the real time")
        while now() < self.t0 + duration and not self.stopping.is_set():
            self.stopping.wait(min(1.0, self.t0 + duration - now()))
            self.staff_check()
        self.finish(supervisor, sampler)

    def warm_up(self):
        """Staff set the device up: a first start fetches the catalog and the
        selected video (with the status menu open, as there is no catalog yet);
        the soak starts from a stopped application that has both."""
        process = subprocess.Popen([self.args.binary], env=self.application_environment(), stdout=self.app_log,
                                   stderr=self.app_log, stdin=subprocess.DEVNULL)
        self.event("warm-up", pid=process.pid)
        deadline = now() + 180
        ready = False
        while now() < deadline and process.poll() is None and not self.stopping.is_set():
            items = self.application_items(self.read_defaults())
            if items and MAIN_ID in items and self.playable_file():
                ready = True
                break
            time.sleep(1)
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.event("warm-up-done" if ready else "warm-up-failed", status=process.returncode)

    def staff_check(self):
        """Staff choose the item again once it is back in the catalog; the
        menu is closed by restarting the application."""
        pid, age = self.running_age()
        if pid is None or age < 20 or now() - self.last_staff < 30:
            return
        defaults = self.read_defaults() or {}
        if not defaults.get("SelectedVideo"):
            if not self.served_catalog_has_main():
                return
            cause = "staff restart to select the item again"
        elif self.menu_by_design and self.usable_selection(defaults):
            cause = "staff restart to close the status menu"
        else:
            return
        self.last_staff = now()
        if self.signal_application(signal.SIGTERM, cause):
            self.event("staff-restart", pid=pid, cause=cause)

    def finish(self, supervisor, sampler):
        self.event("stopping")
        self.stopping.set()
        self.signal_application(signal.SIGTERM, "end of the soak")
        supervisor.join(15)
        with self.lock:
            process = self.process
        if process and process.poll() is None:
            process.kill()
        sampler.join(60)
        if self.netns:
            self.set_link(True)
        self.stop_server()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        self.tear_down_network()
        report = summarize(self.out, self.args)
        print(report, flush=True)

    def abort(self, *_):
        self.stopping.set()


# MARK: - Summary

def summarize(out, args):
    samples = [json.loads(line) for line in open(os.path.join(out, "samples.jsonl"), encoding="utf-8")]
    events = [json.loads(line) for line in open(os.path.join(out, "events.jsonl"), encoding="utf-8")]
    requests = []
    request_log = os.path.join(out, "server", "requests.jsonl")
    if os.path.exists(request_log):
        requests = [json.loads(line) for line in open(request_log, encoding="utf-8")]
    start = next((e["t"] for e in events if e["kind"] == "soak"), samples[0]["t"] if samples else 0)
    end = max([s["t"] for s in samples] + [start])
    interval = args.sample_interval
    hours = max(end - start, 1) / 3600

    def seconds(predicate):
        chosen = [s for s in samples if predicate(s)]
        return len(chosen) * interval, [s["index"] for s in chosen]

    stray, stray_at = seconds(lambda s: s.get("stray"))
    black, black_at = seconds(lambda s: s.get("expected_playing") and s.get("black"))
    frozen, frozen_at = seconds(lambda s: s.get("expected_playing") and not s.get("black") and s.get("frozen"))
    playing, _ = seconds(lambda s: s.get("expected_playing"))
    gone, _ = seconds(lambda s: s.get("pid") is None)
    menu, _ = seconds(lambda s: s.get("status_menu"))

    # Memory and descriptors: the service from its 5th minute to the end, and
    # the longest-lived process from its 1st minute to its end.
    live = [s for s in samples if s.get("rss_kb")]
    fifth = next((s for s in live if s["t"] - start >= 300), None)
    last = live[-1] if live else None
    by_generation = {}
    for s in live:
        by_generation.setdefault(s["generation"], []).append(s)
    longest = max(by_generation.values(), key=lambda run: run[-1]["t"] - run[0]["t"], default=[])
    longest_from = next((s for s in longest if (s.get("age") or 0) >= 60), None)

    def growth(first, final, key):
        if not first or not final or first.get(key) is None or final.get(key) is None:
            return None
        return {"from": first[key], "to": final[key], "change": final[key] - first[key],
                "percent": round(100.0 * (final[key] - first[key]) / max(first[key], 1), 1),
                "from_minute": round((first["t"] - start) / 60, 1), "to_minute": round((final["t"] - start) / 60, 1)}

    # Downloads: each video request counts for the catalog version the
    # application fetched last before it.
    seen = []  # (time, version) of each complete catalog answer
    for r in requests:
        if r.get("path") == "/catalog.plist" and r.get("event") == "end" and r.get("status") == 200 and r.get(
                "complete"):
            seen.append((r["t"], r["version"]))
    catalogs = {e["version"]: e for e in events if e["kind"] == "catalog" and e.get("change") not in (
        "unreachable", "404", "network-cut")}
    video_requests = [r for r in requests if r.get("path") == "/assets/" + MAIN_ASSET and r.get("event") == "begin"]
    video_ends = [r for r in requests if r.get("path") == "/assets/" + MAIN_ASSET and r.get("event") == "end"]
    rows = []
    previous_hash = None
    first_seen = {}
    for t, version in seen:
        first_seen.setdefault(version, t)
    ordered = sorted(first_seen.items(), key=lambda pair: pair[1])
    for position, (version, t) in enumerate(ordered):
        until = ordered[position + 1][1] if position + 1 < len(ordered) else float("inf")
        catalog = catalogs.get(version, {})
        main_hash = catalog.get("main_hash")
        expected = 1 if main_hash and main_hash != previous_hash else 0
        if main_hash:
            previous_hash = main_hash
        # A kill during the download makes the next start fetch it again.
        expected += len([e for e in events if e["kind"] == "kill" and t <= e["t"] < until]) if expected else 0
        begun = [r for r in video_requests if t <= r["t"] < until]
        completed = [r for r in video_ends if t <= r["t"] < until and r.get("complete")]
        rows.append({"version": version, "change": catalog.get("change"), "seen_at_minute": round((t - start) / 60,
                                                                                                  1),
                     "main_hash": main_hash, "expected_downloads": expected, "video_requests": len(begun),
                     "completed": len(completed)})
    asset_changes = [row for row in rows if row["expected_downloads"]]
    per_change = (sum(row["video_requests"] for row in asset_changes) /
                  sum(row["expected_downloads"] for row in asset_changes)) if asset_changes else None
    extra = sum(row["video_requests"] for row in rows if not row["expected_downloads"])
    early = [r for r in video_requests if not ordered or r["t"] < ordered[0][1]]

    rows_fifth = next((s for s in samples if s.get("log_rows") is not None and s["t"] - start >= 300), None)
    rows_last = next((s for s in reversed(samples) if s.get("log_rows") is not None), None)
    log_rate = None
    if rows_fifth and rows_last and rows_last["t"] > rows_fifth["t"]:
        log_rate = round((rows_last["log_rows"] - rows_fifth["log_rows"]) / ((rows_last["t"] - rows_fifth["t"]) /
                                                                              3600))
    taps = {kind: len([e for e in events if e["kind"] == kind]) for kind in ("tap", "tap-ignored", "tap-skipped")}
    kills = len([e for e in events if e["kind"] == "kill"])
    exits = [e for e in events if e["kind"] == "exit"]
    causes = {}
    for e in exits:
        causes[e["cause"]] = causes.get(e["cause"], 0) + 1
    home = os.path.join(out, "home")
    leftovers_tmp = [n for n in os.listdir(os.path.join(home, "tmp"))] if os.path.isdir(os.path.join(home, "tmp")) \
        else []
    leftovers_tmp = [n for n in leftovers_tmp if n.startswith("URLSessionDownload-")]
    content = os.path.join(home, "Library", "Application Support", "ScreensaverContent")
    leftovers_part = [n for n in os.listdir(content) if n.endswith(".part")] if os.path.isdir(content) else []
    refreshes = None
    jumped = any(e["kind"] == "clock-jump" for e in events)
    try:
        connection = sqlite3.connect(f"file:{os.path.join(home, 'Library', 'Logs', 'logs.sqlite')}?mode=ro", uri=True)
        refreshes = connection.execute(
            "SELECT count(*) FROM entries WHERE text = 'Autorefresh timer was fired.'").fetchone()[0]
        connection.close()
    except sqlite3.Error:
        pass

    summary = {
        "minutes": round((end - start) / 60, 1), "samples": len(samples), "sample_interval_s": interval,
        "stray_window_seconds": stray, "stray_window_samples": stray_at,
        "black_while_playable_seconds": black, "black_samples": black_at,
        "frozen_while_playable_seconds": frozen, "frozen_samples": frozen_at,
        "expected_playing_seconds": playing, "no_process_seconds": gone,
        "rss_service_5th_minute_to_end": growth(fifth, last, "rss_kb"),
        "fds_service_5th_minute_to_end": growth(fifth, last, "fds"),
        "threads_service_5th_minute_to_end": growth(fifth, last, "threads"),
        "rss_longest_process": growth(longest_from, longest[-1] if longest else None, "rss_kb"),
        "fds_longest_process": growth(longest_from, longest[-1] if longest else None, "fds"),
        "longest_process_minutes": round((longest[-1]["t"] - longest[0]["t"]) / 60, 1) if longest else 0,
        "downloads_per_asset_change": round(per_change, 2) if per_change is not None else None,
        "video_requests_on_other_changes": extra, "video_requests_before_first_catalog": len(early),
        "video_requests_total": len(video_requests),
        "catalog_requests_per_hour": round(len([r for r in requests if r.get("path") == "/catalog.plist" and r.get(
            "event") in ("begin", "hang")]) / hours),
        "log_rows_per_hour": log_rate, "log_rows_end": rows_last["log_rows"] if rows_last else None,
        "exits": causes, "restarts": max(len(exits) - 1, 0), "taps": taps, "kills_mid_download": kills,
        "status_menu_seconds": menu,
        "midnight_refreshes_logged": refreshes if jumped else None,
        "leftover_download_files": len(leftovers_tmp), "leftover_part_files": len(leftovers_part),
        "catalog_versions_seen": rows,
    }
    with open(os.path.join(out, "summary.json"), "w", encoding="utf-8") as handle:
        json.dump(summary, handle, indent=2)

    def show(value):
        if value is None:
            return "n/a"
        if isinstance(value, dict):
            return (f"{value['from']} -> {value['to']} ({value['change']:+d}, {value['percent']:+.1f}%) "
                    f"from minute {value['from_minute']} to {value['to_minute']}")
        return str(value)

    lines = [
        f"# Soak summary ({summary['minutes']} min, {len(samples)} samples every {interval} s)", "",
        f"Output: {out}", "",
        "| figure | value | target |", "|---|---|---|",
        f"| seconds with a stray window | {stray} | 0 |",
        f"| seconds black while a playable file exists | {black} (of {playing} s expected playing) | 0 |",
        f"| seconds frozen while a playable file exists | {frozen} | 0 |",
        f"| RSS, service, 5th minute to end (kB) | {show(summary['rss_service_5th_minute_to_end'])} | within 10% |",
        f"| descriptors, service, 5th minute to end | {show(summary['fds_service_5th_minute_to_end'])} | +0 |",
        f"| threads, service, 5th minute to end | {show(summary['threads_service_5th_minute_to_end'])} | |",
        f"| RSS, longest process ({summary['longest_process_minutes']} min) (kB) | "
        f"{show(summary['rss_longest_process'])} | within 10% |",
        f"| descriptors, longest process | {show(summary['fds_longest_process'])} | +0 |",
        f"| video downloads per change of the selected video | {show(summary['downloads_per_asset_change'])} | 1 |",
        f"| video requests on other catalog changes | {extra} | 0 |",
        f"| video requests in total | {len(video_requests)} | |",
        f"| catalog requests per hour | {summary['catalog_requests_per_hour']} | |",
        f"| log rows per hour (5th minute to end) | {show(log_rate)} | |",
        f"| restarts (exit causes) | {summary['restarts']} ({', '.join(f'{k}: {v}' for k, v in causes.items())}) | |",
        f"| seconds without a running process | {gone} | |",
        f"| seconds with the status menu up by design (no usable selection at start) | {menu} | |",
        f"| taps sent, not ending the application, skipped | {taps['tap']}, {taps['tap-ignored']}, "
        f"{taps['tap-skipped']} | |",
        f"| kills during a slow video download | {kills} | |",
        f"| midnight refreshes logged after the clock jump | {show(refreshes) if jumped else 'n/a (no jump)'} | "
        f"{'1' if jumped else ''} |",
        f"| partial download files left (tmp, .part) | {len(leftovers_tmp)}, {len(leftovers_part)} | 0, 0 |",
        "", "Catalog versions the application fetched:", "",
        "| version | change | seen at minute | selected video | expected downloads | video requests | completed |",
        "|---|---|---|---|---|---|---|",
    ]
    for row in rows:
        lines.append(f"| {row['version']} | {row['change']} | {row['seen_at_minute']} | {row['main_hash'] or '-'} | "
                     f"{row['expected_downloads']} | {row['video_requests']} | {row['completed']} |")
    if stray_at or black_at or frozen_at:
        lines += ["", f"Samples (shots/NNNNN.png, trees/NNNNN.txt): stray {stray_at[:20]}, black {black_at[:20]}, "
                      f"frozen {frozen_at[:20]}"]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out, "summary.md"), "w", encoding="utf-8") as handle:
        handle.write(text)
    return text


def main():
    parser = argparse.ArgumentParser(description="Soak run of the kiosk under Xvfb (bench/soak/README.md).")
    parser.add_argument("--duration", type=float, default=30, help="minutes (default 30)")
    parser.add_argument("--change-interval", type=float, default=60, help="seconds between catalog changes")
    parser.add_argument("--sample-interval", type=float, default=10, help="seconds between samples")
    parser.add_argument("--tap-interval", type=float, default=300,
                        help="mean seconds between random taps (0: none besides those after changes)")
    parser.add_argument("--refresh-tap-probability", type=float, default=0.5,
                        help="chance that a tap follows a catalog change (a restart is when the app fetches it)")
    parser.add_argument("--grace", type=float, default=20, help="seconds after a start before black counts")
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--binary", default=os.path.join(os.environ.get("VITRINE_BUILD_DIR", os.path.join(ROOT,
                                                                                                          "build")),
                                                         "Vitrine", "vitrine"))
    parser.add_argument("--out", default=None, help="output folder (default: a new one under /tmp)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-netns", action="store_true", help="serve on loopback; the cut becomes a hang")
    parser.add_argument("--no-clock-jump", action="store_true")
    parser.add_argument("--summarize", metavar="OUT", help="only print the summary of an earlier run")
    args = parser.parse_args()
    if args.summarize:
        print(summarize(args.summarize, args))
        return 0
    if not os.access(args.binary, os.X_OK):
        print(f"soak: no application at {args.binary}; build it first (cmake --build build --target vitrine)",
              file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xwininfo", "xwd", "gst-launch-1.0"):
        if not shutil.which(tool):
            print(f"soak: {tool} is missing; run bench/soak/setup", file=sys.stderr)
            return 2
    if not args.out:
        args.out = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                "vitrine-soak-" + datetime.datetime.now().strftime("%Y%m%d-%H%M%S"))
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    soak = Soak(args)
    signal.signal(signal.SIGINT, soak.abort)
    signal.signal(signal.SIGTERM, soak.abort)
    try:
        soak.run()
    finally:
        soak.stopping.set()
        soak.signal_application(signal.SIGKILL, "soak ended")
        soak.stop_server()
        if soak.xvfb and soak.xvfb.poll() is None:
            soak.xvfb.kill()
        soak.tear_down_network()
    return 0


if __name__ == "__main__":
    sys.exit(main())
