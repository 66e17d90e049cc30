#pragma once
// The product's version, in one place for the .rc and the C++ code.
#define VELMORA_VERSION_NUMBERS 1, 0, 1, 1
#define VELMORA_VERSION_TEXT "1.0.1.1"
