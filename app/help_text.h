#pragma once
// What /? (or /HELP) tells an administrator: the program's options and the exit codes its
// runs end with, in Japanese. One text for the box and for the log of a run with /S, so
// that both say the same.
#include "app/command_line.h"

// Lines are parted by '\n', each short enough that the system's box never has to wrap it:
// Wine's box wraps a line past about 46 half-width columns (23 Japanese characters).
const char* helpText(ProgramKind program);
const char* helpCaption(ProgramKind program);
