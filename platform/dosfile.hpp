// The file layer of the animation writer: create, long transfers in pieces,
// seek and close, on handles where 0 means "no file".
#pragma once

#include <cstdint>

namespace dosfile {

constexpr uint8_t DF_READ = 0x3F;
constexpr uint8_t DF_WRITE = 0x40;

int16_t DFCREATE(const char* TITLE);
void DFCLOSE(int16_t F);
int32_t DFREADWRITE(int16_t F, uint8_t* BUF, int32_t SIZE, uint8_t AH);
int32_t DFSEEK(int16_t F, int32_t OFFSET, int16_t MODE);

}  // namespace dosfile
