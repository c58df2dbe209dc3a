// DOS file names on a file system that tells upper from lower case.
#pragma once

#include <cstdio>
#include <string>

namespace dosname {

// The path that NAME names: '\' is a directory separator, and each component
// is matched exactly first and otherwise without regard to case (the first in
// byte order of the names when several match). A component that matches
// nothing is kept as written, so that creating a new file still works.
std::string RESOLVE(const char* NAME);

// fopen of RESOLVE(NAME).
std::FILE* DOS_FOPEN(const char* NAME, const char* MODE);

}  // namespace dosname
