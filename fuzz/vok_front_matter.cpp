// The front matter of a content document: VOK text into its record.

#include "tolmi/etolmi.hpp"
#include "vok_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::read_into<tolmi::FrontMatter>(data, size);
}
