// libFuzzer target for the NIFF reader: any bytes must load or be refused cleanly, and whatever loads must
// be walkable through every cursor and chunk query without touching a byte outside the file.
#include "interchange/niff/NiffRead.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <cstddef>
#include <cstdint>

// The reader only reports through these when asked to; loading from bytes never does.
namespace platform {
std::string LoadString(unsigned) {
    return {};
}
int ShowMessage(const std::string&, unsigned) {
    return IDOK;
}
} // namespace platform

namespace {

void Touch(const CNiffRead& reader, NiffChunk chunk) {
    for (uint8_t number : {uint8_t{1}, uint8_t{2}, uint8_t{17}, uint8_t{18}, uint8_t{48}})
        if (NiffTag tag = reader.FindTag(chunk, number))
            reader.GetString(tag.Short(0) + tag.Byte(tag.Size()));
    reader.GetString(chunk.Long(0));
    reader.GetString(chunk.Short(2));
    reader.NextChunkInFile(chunk);
    if (chunk.IsList())
        for (NiffChunk child = reader.NextChunkInList(chunk, {}); child;
             child = reader.NextChunkInList(chunk, child))
            reader.FindTag(child, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNiffRead reader;
    if (reader.LoadBytes(data, size) != kNiffReadOk)
        return 0;
    for (NiffChunk part : reader.Parts())
        Touch(reader, part);
    for (NiffChunk font : reader.Fonts())
        Touch(reader, font);
    Touch(reader, reader.InfoChunk());
    Touch(reader, reader.InfoList());
    Touch(reader, reader.GroupFirstChild());
    const int c = reader.OpenCursor();
    const int other = reader.CloneCursor(c);
    int32_t w = 0, h = 0;
    NiffRect rect;
    while (reader.SeekStaff(c, -2) >= 0 || reader.SeekSystem(c, -2) >= 0 || reader.SeekPage(c, -2) >= 0) {
        reader.GetPageSize(c, w, h);
        reader.GetSystemRect(c, rect);
        reader.GetStaffRect(c, rect);
        reader.GetStaffId(c);
        for (NiffChunk chunk = reader.NextChunk(c, 1); chunk; chunk = reader.NextChunk(c, 1)) {
            int x = 0, y = 0;
            reader.GetAbsPlacement(c, x, y);
            reader.FindTagInCurrent(c, 22);
            Touch(reader, chunk);
        }
        reader.NextChunk(c, 0);
        reader.NextChunk(c, -4);
    }
    reader.SeekStaff(other, -3);
    reader.SeekSystem(other, -1);
    reader.SeekPage(other, -3);
    reader.CloseCursor(other);
    return 0;
}
