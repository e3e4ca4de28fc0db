// config.vok: VOK text into the project configuration.

#include "site/config.hpp"
#include "vok_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::read_into<tarvik::ProjectConfig>(data, size);
}
