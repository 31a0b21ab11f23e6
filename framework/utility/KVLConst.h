#pragma once

#include <string>

// The product family's registry paths (8-bit texts). Both are set before
// main() runs and cleared when the program ends.

// The maker's registry root, "\SOFTWARE\Orvelund\".
extern std::string KVLRegistryRoot;
// The root followed directly by the application title as it stood when the
// constants were set up: before main() that is the program file's name
// without its extension, the title a program has before it names itself.
extern std::string KVLApplicationRegistryPath;

// Sets both texts from the given title; the program's start runs it with the
// default title. Tests call it to see the texts for another title.
void SetUpKVLConst(const std::string &applicationTitle);
void ClearKVLConst();

// The title an application carries before it sets one of its own.
std::string DefaultApplicationTitle();
