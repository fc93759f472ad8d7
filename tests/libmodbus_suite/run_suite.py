#!/usr/bin/python3
"""libmodbus's own test suite (3.1.6, Debian's source package) as a peer.

Builds tests/unit-test-client and tests/random-test-client (with Debian's
patches, as the installed library is Debian's) against the installed
libmodbus, changed only so that a failed check is recorded and the run goes
on (its read buffers made large enough for a request that is served), that
the clients reach the port and the line chosen here, and with
random-test-client's FC 23 part left out. Each simulator of the back end
(build/ostrada-driver) is preloaded with unit-test-server's register map
through sim_write, and both clients run against the Modbus TCP server and,
over a socat pty pair, against the Modbus RTU slave.

Every check must pass except the ones in EXCEPTED below, each of which needs
a function code the simulator does not serve or the special addresses and
timing of libmodbus's own test server. Any other failure fails this test, and
so does a fetch that cannot be made.
"""

import argparse
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# unit-test.h.in of libmodbus 3.1.6: the map unit-test-server sets up. Only
# its read-only inputs have values of their own; coils and holding
# registers start at zero there as here.
UT_INPUT_BITS_ADDRESS = 0x1C4
UT_INPUT_BITS_NB = 0x16
UT_INPUT_BITS_TAB = [0xAC, 0xDB, 0x35]
UT_INPUT_REGISTERS_ADDRESS = 0x108
UT_INPUT_REGISTERS_TAB = [0x000A]
SERVER_ID = 17

FC23 = "needs FC 23 (read/write multiple registers), which the simulator does not serve"
FC22 = "needs FC 22 (mask write register), which the simulator does not serve"
FC17 = "needs FC 17 (report server id), which the simulator does not serve"
MAP = ("needs unit-test-server's small map: it answers 02 outside a few addresses, "
       "while the simulator's tables cover all 65,536 addresses and serve the request")
SPECIAL = "needs a special address of unit-test-server"

# (section, check label) -> why the check cannot pass against this simulator.
EXCEPTED = {
    ("TEST WRITE/READ:", "4/5 modbus_write_and_read_registers"): FC23,
    ("TEST WRITE/READ:", "1/1 Write mask"): FC22,
    **{("TEST ILLEGAL DATA ADDRESS:", f"* {call} ({where})"): MAP
       for call in ["modbus_read_bits", "modbus_read_input_bits", "modbus_read_registers",
                    "modbus_read_input_registers", "modbus_write_bit", "modbus_write_coils",
                    "modbus_write_register", "modbus_write_registers"]
       for where in ["0", "max"]},
    ("TEST ILLEGAL DATA ADDRESS:", "* modbus_mask_write_registers (0)"): FC22,
    ("TEST ILLEGAL DATA ADDRESS:", "* modbus_mask_write_registers (max)"): FC22,
    ("TEST ILLEGAL DATA ADDRESS:", "* modbus_write_and_read_registers (0)"): FC23,
    ("TEST ILLEGAL DATA ADDRESS:", "* modbus_write_and_read_registers (max)"): FC23,
    ("TEST SLAVE REPLY:", "3/3 Response with an invalid TID or slave"):
        SPECIAL + " (0x171: it answers with another transaction id or unit id)",
    ("TEST SLAVE REPLY:", "1/2 Report slave ID truncated"): FC17,
    ("TEST SLAVE REPLY:", "2/2 Report slave ID"): FC17,
    ("TEST SLAVE REPLY:", "5/6 Too short response timeout (0.2s < 0.5s)"):
        SPECIAL + " (0x172: it waits 0.5 s before it answers)",
    ("TEST SLAVE REPLY:", "1/2 Too small byte timeout (3ms < 5ms)"):
        SPECIAL + " (0x173: it waits 5 ms before each byte)",
    ("TEST BAD RESPONSE ERROR:", "* modbus_read_registers"):
        SPECIAL + " (a read of 2 registers from 0x160 is answered with 1)",
    ("TEST MANUAL EXCEPTION:", "* modbus_read_registers at special address"):
        SPECIAL + " (0x170: it answers exception 06, server busy)",
    ("TEST RAW REQUESTS:", "* try function 0x17: read 0 values"): FC23,
    ("TEST RAW REQUESTS:", "* try function 0x17: read 126 values"): FC23,
}


def fail(text):
    print("libmodbus suite: " + text, file=sys.stderr)
    sys.exit(1)


def replace_once(text, old, new, what):
    if text.count(old) != 1:
        fail(f"cannot patch {what}: the text to change is not there once")
    return text.replace(old, new)


def patch_unit_test_client(text):
    # A failed check is recorded (its report line stays) and the run goes on.
    text = replace_once(
        text,
        "        BUG_REPORT(_cond, _format, ## __args);    \\\n        goto close;",
        "        BUG_REPORT(_cond, _format, ## __args);    \\\n        ut_failed_checks++;",
        "ASSERT_TRUE")
    text = replace_once(text, "int equal_dword(uint16_t *tab_reg, const uint32_t value) {",
                        "static int ut_failed_checks;\n\n"
                        "int equal_dword(uint16_t *tab_reg, const uint32_t value) {", "counter")
    # Room for what a served request brings: the suite reads ranges just past
    # its own server's map into buffers of the map's size, which a server
    # whose tables go on would overflow, ending the run.
    text = replace_once(text, "tab_rp_bits = (uint8_t *) malloc(nb_points * sizeof(uint8_t));",
                        "tab_rp_bits = (uint8_t *) malloc(MODBUS_MAX_READ_BITS * sizeof(uint8_t));",
                        "bit buffer")
    text = replace_once(text, "tab_rp_registers = (uint16_t *) malloc(nb_points * sizeof(uint16_t));",
                        "tab_rp_registers = (uint16_t *) malloc(MODBUS_MAX_READ_REGISTERS * sizeof(uint16_t));",
                        "register buffer")
    # The port and the line this run chose.
    text = replace_once(text, 'modbus_new_tcp("127.0.0.1", 1502)',
                        'modbus_new_tcp("127.0.0.1", atoi(getenv("UT_TCP_PORT")))', "TCP port")
    text = replace_once(text, 'modbus_new_rtu("/dev/ttyUSB1", 115200',
                        'modbus_new_rtu(getenv("UT_RTU_DEVICE"), 115200', "RTU line")
    return text


def patch_random_test_client(text):
    text = replace_once(
        text, '    ctx = modbus_new_tcp("127.0.0.1", 1502);',
        '    if (getenv("UT_RTU_DEVICE")) {\n'
        '        ctx = modbus_new_rtu(getenv("UT_RTU_DEVICE"), 115200, \'N\', 8, 1);\n'
        '        modbus_set_slave(ctx, SERVER_ID);\n'
        '    } else {\n'
        '        ctx = modbus_new_tcp("127.0.0.1", atoi(getenv("UT_TCP_PORT")));\n'
        '    }', "connection")
    start = text.find("            /* R/W MULTIPLE REGISTERS */")
    end = text.find('        }\n\n        printf("Test: ");')
    if start < 0 or end < start:
        fail("cannot patch random-test-client: its FC 23 part is not where it was")
    return text[:start] + "            /* FC 23 left out: the simulator does not serve it. */\n" + text[end:]


def build_clients(src, out):
    tests = os.path.join(src, "tests")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(tests, "unit-test.h.in")) as f:
        header = f.read().replace("@HAVE_INTTYPES_H@", "1").replace("@HAVE_STDINT_H@", "1")
    with open(os.path.join(out, "unit-test.h"), "w") as f:
        f.write(header)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libmodbus"], capture_output=True,
                           text=True)
    if flags.returncode != 0:
        fail("pkg-config finds no libmodbus: " + flags.stderr.strip())
    built = {}
    for name, patch in [("unit-test-client", patch_unit_test_client),
                        ("random-test-client", patch_random_test_client)]:
        with open(os.path.join(tests, name + ".c")) as f:
            code = patch(f.read())
        c_file = os.path.join(out, name + ".c")
        with open(c_file, "w") as f:
            f.write(code)
        exe = os.path.join(out, name)
        cc = subprocess.run(["cc", "-O1", "-w", "-I", out, c_file, "-o", exe] + flags.stdout.split(),
                            capture_output=True, text=True)
        if cc.returncode != 0:
            fail(f"{name} does not build:\n{cc.stderr}")
        built[name] = exe
    return built


class Driver:
    """The back end without a window: one JSON command per line in, answers and
    events out. Events are read away as they come so the driver never blocks."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.answers = queue.Queue()
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            if "id" in msg:
                self.answers.put(msg)

    def call(self, cmd, args, timeout=10):
        cid = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": cid, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                fail(f"the driver did not answer {cmd}")
            try:
                msg = self.answers.get(timeout=left)
            except queue.Empty:
                continue
            if msg.get("id") == cid:
                if "ok" not in msg:
                    fail(f"{cmd} failed: {msg.get('error')}")
                return msg["ok"]

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.proc.kill()
            self.proc.wait()


def preload(driver, session):
    for i in range(UT_INPUT_BITS_NB):
        bit = (UT_INPUT_BITS_TAB[i // 8] >> (i % 8)) & 1
        driver.call("sim_write", {"sessionId": session, "space": "discreteInput",
                                  "address": UT_INPUT_BITS_ADDRESS + i, "value": bit})
    for i, v in enumerate(UT_INPUT_REGISTERS_TAB):
        driver.call("sim_write", {"sessionId": session, "space": "input",
                                  "address": UT_INPUT_REGISTERS_ADDRESS + i, "value": v})


LABEL = re.compile(r"^((?:\*|\d+(?:-[A-Z])?/\d+) .*?):\s*(?:OK|Waiting for|\[|<|ERROR|$)")
SECTION = re.compile(r"^(TEST [A-Z /]+:)\s*$")
FAILED = re.compile(r"^Line (\d+): assertion error for '(.*)'")


def unit_test_failures(output):
    """Each failed check as (section, label, source line, condition)."""
    section, label, failures = "", "", []
    for line in output.splitlines():
        if m := SECTION.match(line):
            section = m.group(1)
        elif m := FAILED.match(line):
            failures.append((section, label, m.group(1), m.group(2)))
        elif m := LABEL.match(line):
            label = m.group(1)
    return failures


def run_client(exe, mode, env, log):
    args = [exe] + ([mode] if "unit-test" in exe else [])
    try:
        r = subprocess.run(args, env={**os.environ, **env}, capture_output=True, text=True,
                           timeout=180)
    except subprocess.TimeoutExpired:
        fail(f"{os.path.basename(exe)} {mode} did not finish within 180 s")
    with open(log, "w") as f:
        f.write(r.stdout + r.stderr)
    return r.stdout + r.stderr


def judge(mode, clients, env, logs):
    """The failures of one mode that are not excepted, and the exceptions seen."""
    unexpected, seen = [], set()
    out = run_client(clients["unit-test-client"], mode, env, os.path.join(logs, f"unit-{mode}.log"))
    if "TEST INVALID INITIALIZATION:" not in out:
        unexpected.append(f"unit-test-client {mode} did not run to its end "
                          f"(see {logs}/unit-{mode}.log):\n" + out[-2000:])
    for section, label, line, cond in unit_test_failures(out):
        why = EXCEPTED.get((section, label))
        if why:
            seen.add((section, label))
        else:
            unexpected.append(f"unit-test-client {mode}: {section} {label!r} "
                              f"(line {line}: {cond})")
    out = run_client(clients["random-test-client"], mode, env,
                     os.path.join(logs, f"random-{mode}.log"))
    if "Test: SUCCESS" not in out:
        errors = [l for l in out.splitlines() if l.startswith(("ERROR", "Address", "Test:", "Conn"))]
        unexpected.append(f"random-test-client {mode}: " + "\n".join(errors[:40]))
    return unexpected, seen


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the build folder")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    cache = os.path.join(build, "libmodbus-suite")
    fetch = subprocess.run(["bash", os.path.join(HERE, "fetch.sh"), cache])
    if fetch.returncode != 0:
        fail("the fetch of libmodbus's test suite failed (see above); this test cannot pass without it")
    clients = build_clients(os.path.join(cache, "libmodbus-3.1.6"), os.path.join(cache, "clients"))
    logs = os.path.join(cache, "logs")
    os.makedirs(logs, exist_ok=True)
    driver_path = os.path.join(build, "ostrada-driver")

    unexpected, seen = [], set()
    # TCP: the Modbus TCP server on a free loopback port.
    driver = Driver(driver_path)
    try:
        port = free_port()
        driver.call("connect_session", {"sessionId": "modbus_tcp", "config": {
            "kind": "modbusTcpServer", "bindHost": "127.0.0.1", "port": port, "unitId": SERVER_ID}})
        preload(driver, "modbus_tcp")
        u, s = judge("tcp", clients, {"UT_TCP_PORT": str(port)}, logs)
        unexpected += u
        seen |= s
        driver.call("disconnect_session", {"sessionId": "modbus_tcp"})
    finally:
        driver.close()

    # RTU: the Modbus RTU slave on one end of a pty pair, the clients on the other.
    tmp = tempfile.mkdtemp(prefix="ostrada-libmodbus-")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={tmp}/slave",
                              f"pty,raw,echo=0,link={tmp}/client"], stderr=subprocess.DEVNULL)
    driver = None
    try:
        deadline = time.monotonic() + 10
        while not (os.path.exists(f"{tmp}/slave") and os.path.exists(f"{tmp}/client")):
            if time.monotonic() > deadline or socat.poll() is not None:
                fail("socat did not make its pty pair")
            time.sleep(0.05)
        driver = Driver(driver_path)
        driver.call("connect_session", {"sessionId": "modbus_rtu", "config": {
            "kind": "modbusRtuSlave", "unitId": SERVER_ID,
            "serial": {"port": f"{tmp}/slave", "baudRate": 115200, "dataBits": 8,
                       "parity": "none", "stopBits": 1}}})
        preload(driver, "modbus_rtu")
        u, s = judge("rtu", clients, {"UT_RTU_DEVICE": f"{tmp}/client"}, logs)
        unexpected += u
        seen |= s
        driver.call("disconnect_session", {"sessionId": "modbus_rtu"})
    finally:
        if driver:
            driver.close()
        socat.terminate()
        try:
            socat.wait(timeout=5)
        except subprocess.TimeoutExpired:
            socat.kill()
        shutil.rmtree(tmp, ignore_errors=True)

    print("Checks of libmodbus's test suite excepted here, and why:")
    for (section, label), why in EXCEPTED.items():
        mark = "failed, as expected" if (section, label) in seen else "passed"
        print(f"  {section} {label}: {why} [{mark}]")
    if unexpected:
        print("\nChecks that failed and are not excepted:")
        for u in unexpected:
            print("  " + u)
        sys.exit(1)
    print(f"\nEvery other check of unit-test-client and random-test-client passed, "
          f"in TCP and RTU mode (logs in {logs}).")


if __name__ == "__main__":
    main()
