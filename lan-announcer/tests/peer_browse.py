#!/usr/bin/python3
"""Browses one DNS-SD service type with python3-zeroconf and prints what it sees, one line each:
ADDED {json with name, server, port, txt, addresses} and REMOVED {name}."""
import json
import sys
import time

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf


def main():
    service_type, seconds = sys.argv[1], float(sys.argv[2])
    zc = Zeroconf()

    def changed(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Added:
            info = zeroconf.get_service_info(service_type, name, timeout=3000)
            if info is None:
                print("UNRESOLVED " + name, flush=True)
                return
            print("ADDED " + json.dumps({
                "name": name,
                "server": info.server,
                "port": info.port,
                "txt": {k.decode(): (v or b"").decode() for k, v in info.properties.items()},
                "addresses": info.parsed_addresses(),
            }, sort_keys=True), flush=True)
        elif state_change is ServiceStateChange.Removed:
            print("REMOVED " + name, flush=True)

    ServiceBrowser(zc, service_type, handlers=[changed])
    time.sleep(seconds)
    zc.close()


if __name__ == "__main__":
    main()
