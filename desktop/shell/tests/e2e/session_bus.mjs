// A private session bus with stand-ins for the desktop's notification service
// and for a status notifier host (the panel that shows tray icons), each
// written as plain Python on Debian's python3-dbus.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';

// Answers org.freedesktop.Notifications and writes each Notify and each close as one JSON line.
const NOTIFY_SERVICE = String.raw`
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
log = sys.argv[1]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
def write(entry):
    with open(log, 'a') as f:
        f.write(json.dumps(entry) + '\n')
class Service(dbus.service.Object):
    count = 0
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        Service.count += 1
        nid = int(replaces) or Service.count
        write({'id': nid, 'app': str(app), 'summary': str(summary), 'body': str(body),
               'actions': [str(a) for a in actions]})
        return nid
    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self):
        return ['body', 'actions']
    @dbus.service.method('org.freedesktop.Notifications', out_signature='ssss')
    def GetServerInformation(self):
        return ('e2e', 'tovrin', '1', '1.2')
    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, nid):
        write({'closed': int(nid)})
        self.NotificationClosed(nid, 3)
    @dbus.service.signal('org.freedesktop.Notifications', signature='uu')
    def NotificationClosed(self, nid, reason):
        pass
    @dbus.service.signal('org.freedesktop.Notifications', signature='us')
    def ActionInvoked(self, nid, action):
        pass
    # The user clicks a button of a shown notification.
    @dbus.service.method('org.tovrin.E2E', in_signature='us')
    def InvokeAction(self, nid, action):
        self.ActionInvoked(nid, action)
Service(bus, '/org/freedesktop/Notifications')
print('ready', flush=True)
GLib.MainLoop().run()
`;

// A status notifier watcher and host: registers items, and keeps a JSON file
// with every registered item's properties and menu labels, read anew each
// 150 ms. Click(title, label) clicks a menu entry of an item, as a panel does.
const TRAY_HOST = String.raw`
import json, os, sys, time
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
state_file = sys.argv[1]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.kde.StatusNotifierWatcher', bus)
W = 'org.kde.StatusNotifierWatcher'
items = []
def menu_entries(layout):
    out = []
    for child in layout[2]:
        props = child[1]
        if 'label' in props:
            out.append((int(child[0]), str(props['label'])))
        out.extend(menu_entries(child))
    return out
def read_item(service, path):
    obj = bus.get_object(service, path)
    props = obj.GetAll('org.kde.StatusNotifierItem', dbus_interface='org.freedesktop.DBus.Properties')
    entry = {k: (str(v) if isinstance(v, (dbus.String, dbus.ObjectPath)) else None) for k, v in props.items()
             if k in ('Id', 'Title', 'Status', 'IconName', 'IconThemePath', 'Menu')}
    entry['menu'] = []
    if entry.get('Menu'):
        try:
            menu = bus.get_object(service, entry['Menu'])
            _, layout = menu.GetLayout(0, -1, ['label'], dbus_interface='com.canonical.dbusmenu')
            entry['menu'] = menu_entries(layout)
        except dbus.DBusException:
            pass
    entry['service'] = service
    return entry
def snapshot():
    out = []
    for service, path in list(items):
        try:
            out.append(read_item(service, path))
        except dbus.DBusException:
            items.remove((service, path))
    tmp = state_file + '.tmp'
    with open(tmp, 'w') as f:
        json.dump(out, f)
    os.replace(tmp, state_file)
    return out
class Watcher(dbus.service.Object):
    @dbus.service.method(W, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        key = (sender, str(service)) if service.startswith('/') else (str(service), '/StatusNotifierItem')
        if key not in items:
            items.append(key)
        self.StatusNotifierItemRegistered(key[0] + key[1])
    @dbus.service.method(W, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass
    @dbus.service.signal(W, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass
    @dbus.service.signal(W, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, iface):
        return {'RegisteredStatusNotifierItems': dbus.Array([s + p for s, p in items], signature='s'),
                'IsStatusNotifierHostRegistered': True, 'ProtocolVersion': dbus.Int32(0)}
    @dbus.service.method('org.tovrin.E2E', in_signature='ss', out_signature='b')
    def Click(self, title, label):
        for entry in snapshot():
            if entry.get('Title') != title:
                continue
            for mid, text in entry['menu']:
                if text == label:
                    menu = bus.get_object(entry['service'], entry['Menu'])
                    menu.Event(mid, 'clicked', dbus.String('', variant_level=1), dbus.UInt32(int(time.time())),
                               dbus_interface='com.canonical.dbusmenu')
                    return True
        return False
Watcher(bus, '/StatusNotifierWatcher')
def tick():
    snapshot()
    return True
GLib.timeout_add(150, tick)
print('ready', flush=True)
GLib.MainLoop().run()
`;

export function startSessionBus(home) {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, ...home.env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n') && line) resolve({ proc, address: line.trim() });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`dbus-daemon exited ${code}`)));
  });
}

function startPython(source, args, address, what) {
  // Debian's python, which has python3-dbus and python3-gi.
  const proc = spawn('/usr/bin/python3', ['-c', source, ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => String(d).includes('ready') && resolve(proc));
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`${what} exited ${code}`)));
  });
}

export function startNotifyService(address, log) {
  return startPython(NOTIFY_SERVICE, [log], address, 'notification service');
}

export function startTrayHost(address, stateFile) {
  return startPython(TRAY_HOST, [stateFile], address, 'tray host');
}

// The tray host's last look at the registered items.
export function trayItems(stateFile) {
  try {
    return JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  } catch {
    return [];
  }
}

// Calls a method of a stand-in service; answers gdbus's printed result.
export function busCall(address, dest, objectPath, method, ...args) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`gdbus ${method}: ${r.stderr}`);
  return r.stdout.trim();
}

export function notificationLog(log) {
  return fs.existsSync(log)
    ? fs
        .readFileSync(log, 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((l) => JSON.parse(l))
    : [];
}
