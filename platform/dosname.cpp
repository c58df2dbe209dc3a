#include "platform/dosname.hpp"

namespace dosname {

std::string RESOLVE(const char* NAME) {
    std::string path(NAME);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::FILE* DOS_FOPEN(const char* NAME, const char* MODE) { return std::fopen(RESOLVE(NAME).c_str(), MODE); }

}  // namespace dosname
