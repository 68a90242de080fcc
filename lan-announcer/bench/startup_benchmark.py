#!/usr/bin/python3
"""Time from start to "Name now registered and active" and to the first announcement on the
wire, for tovrin-mdns-publisher and, as the side-by-side reference, python3-zeroconf
registering the same service. Both run on the loopback interface (127.0.0.1); a listener
joined to 224.0.0.251 there timestamps the first response that carries the service's SRV.

usage: startup_benchmark.py PATH/TO/tovrin-mdns-publisher [runs]
"""
import os
import select
import socket
import statistics
import struct
import subprocess
import sys
import time

REFERENCE = r'''
import socket, sys, time
from zeroconf import ServiceInfo, Zeroconf
name = sys.argv[1]
zc = Zeroconf(interfaces=["127.0.0.1"])
info = ServiceInfo("_tovrinbench._tcp.local.", name + "._tovrinbench._tcp.local.",
                   addresses=[socket.inet_aton("127.0.0.1")], port=4711,
                   properties={"path": "/x"}, server="bench-host.local.")
zc.register_service(info)
print("Name now registered and active", flush=True)
sys.stdin.read()
zc.unregister_service(info)
zc.close()
'''


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("0.0.0.0", 5353))
    index = socket.if_nametoindex("lo")
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4si", socket.inet_aton("224.0.0.251"),
                             socket.inet_aton("0.0.0.0"), index))
    return s


def is_announcement(packet, label):
    # A response (QR set) that names the instance: good enough to timestamp the first one.
    return len(packet) > 12 and packet[2] & 0x80 and label.encode() in packet


def measure(command, label):
    sock = listener()
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    registered = announced = None
    deadline = start + 10
    out = child.stdout.fileno()
    while (registered is None or announced is None) and time.monotonic() < deadline:
        ready, _, _ = select.select([out, sock], [], [], 0.05)
        now = time.monotonic()
        if out in ready and registered is None:
            if os.read(out, 256).startswith(b"Name now registered and active"):
                registered = now - start
        if sock in ready:
            packet = sock.recv(9000)
            if announced is None and is_announcement(packet, label):
                announced = now - start
    child.stdin.close()
    child.wait(timeout=10)
    sock.close()
    return registered, announced


def summary(title, results):
    regs = [r for r, _ in results if r is not None]
    anns = [a for _, a in results if a is not None]
    print(f"{title}: registered line median {statistics.median(regs) * 1000:.0f} ms "
          f"(min {min(regs) * 1000:.0f}, max {max(regs) * 1000:.0f}); first announcement "
          f"median {statistics.median(anns) * 1000:.0f} ms (min {min(anns) * 1000:.0f}, "
          f"max {max(anns) * 1000:.0f}); {len(results)} runs")


def main():
    publisher = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    ours, reference = [], []
    for i in range(runs):
        label = f"BenchTovrin{i}"
        ours.append(measure([publisher, "-R", label, "_tovrinbench._tcp", "local", "4711",
                             "--interface", "127.0.0.1", "host=bench-host", "path=/x"], label))
        label = f"BenchZeroconf{i}"
        reference.append(measure(["/usr/bin/python3", "-c", REFERENCE, label], label))
    summary("tovrin-mdns-publisher", ours)
    summary("python3-zeroconf", reference)


if __name__ == "__main__":
    main()
