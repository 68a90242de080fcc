// The sidebar's animation features, fetched after the first paint.
export { domAnimation as default } from 'framer-motion';
