// Does nothing until it is killed; the role argument only makes it easy to spot in a process list.
// The llama-server stand-in takes the real program's name, as the shell knows it by that.
import net from 'node:net';

const role = process.argv[2] ?? 'keeper';
process.title = role === 'llama-server' ? 'llama-server' : `tovrin-reference-${role}`;
setInterval(() => {}, 1 << 30);

// port-keeper: takes the port given as soon as it is free, and holds it.
if (role === 'port-keeper') {
  const port = Number(process.argv[3]);
  const take = () => {
    const srv = net.createServer();
    srv.once('error', () => setTimeout(take, 50));
    srv.listen(port, '127.0.0.1');
  };
  take();
}
