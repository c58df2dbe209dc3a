#include "driver/reelsmith.hpp"

namespace reelsmith {

int16_t DUMPF = 0;
int16_t USEVGA = 0;
int16_t DUMPCOLOR = 0;
uint8_t* SCRBUF = nullptr;
misc::VIDEO_FORM VF{};
uint8_t* CMAP = nullptr;
std::array<uint8_t, 768> DEFCMAP{};
std::array<uint8_t, 768> BASECMAP{};
MAP TABLE{};
int16_t TMAP = 256;
MAP RFMAP{};

int MAIN(int, char**) { return 0; }

void USAGE() { misc::EXIT_PROGRAM(0); }

void* ALLOC(uint16_t MLEN) { return misc::LASKMEM(MLEN == 0 ? 1 : MLEN); }

}  // namespace reelsmith
