// Placeholder translation unit for an area that has no module yet.
