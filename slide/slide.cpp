#include "slide/slide.hpp"

namespace slide {

const char* BROKMSG = nullptr;
int16_t BROKEN = 0;
uint8_t COLOR = 0;

int16_t SLIDER(char*) {
    BROKMSG = "Slides are not read yet.";
    return 0;
}

void UCASE(char* STRING) {
    for (; *STRING != '\0'; ++STRING)
        if (*STRING >= 'a' && *STRING <= 'z') *STRING = static_cast<char>(*STRING - 'a' + 'A');
}

void GO_ALONG() {}
void DRAWLINE(int16_t, int16_t, int16_t, int16_t) {}
void CELL(int16_t, int16_t) {}

}  // namespace slide
