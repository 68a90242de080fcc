// Placeholder until the responder lands.
