#pragma once
// Before the first window of either program (the help's box too): making one has the
// system load libraries for the program.
void restrictLibrarySearch();
