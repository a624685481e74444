// libFuzzer target for the page structure: a page drawn from the bytes (see PageFuzzInput.h) goes through
// what pagestruct runs on a page image (long runs, staves and systems, barlines and measures, stems and
// heads) and ends with a result or the recogniser's message, never a crash, a hang or an out-of-bounds read.
//   build/fuzz/page_struct_fuzz -max_total_time=600 CORPUS tests/fixtures/recognition/fuzz
// Its seeds and reproducers live in that folder, where the recognition tests replay them.
#include "tests/fuzz/PageFuzzInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pagefuzz::TPagePtr page = pagefuzz::MakeFuzzPage(data, size);
    if (page)
        pagefuzz::RunPageStages(page.get());
    return 0;
}
