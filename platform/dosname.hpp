// DOS file names on a file system that tells upper from lower case.
//
// Frame-list entries arrive upper-cased and the slide reader adds ".sld" or
// ".slb" in lower case, so a name as written rarely matches the file on disk
// letter for letter. RESOLVE finds the file the way DOS would have: without
// regard to the case of ASCII letters.
#pragma once

#include <cstdio>
#include <string>

namespace dosname {

// The path that NAME names. Both '\' and '/' separate directories. Each
// component is looked up in the directory resolved so far: a name that exists
// exactly as written is kept; otherwise the directory is searched for a name
// that equals it without regard to the case of ASCII letters, and the first
// such name in byte order is taken. A component that matches nothing is kept
// as written (and so is everything after it), so that creating a new file
// still works. "." and ".." and empty components are kept as they are; a
// leading separator keeps the path absolute. The result uses '/' throughout.
std::string RESOLVE(const char* NAME);

// fopen of RESOLVE(NAME); null when NAME is null or the file cannot be opened.
std::FILE* DOS_FOPEN(const char* NAME, const char* MODE);

}  // namespace dosname
