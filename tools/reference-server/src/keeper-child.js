// Does nothing until it is killed; the role argument only makes it easy to spot in a process list.
process.title = `tovrin-reference-${process.argv[2] ?? 'keeper'}`;
setInterval(() => {}, 1 << 30);
