// Linked with every object of one room's library and the rooms below it alone: a call
// from that room into a room above it has nothing to resolve to, and the build fails.
int main() { return 0; }
