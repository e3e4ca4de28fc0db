// A file of the data directory: VOK text into a list of maps.

#include "site/records.hpp"
#include "vok_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::read_into<tarvik::DataFile>(data, size);
}
