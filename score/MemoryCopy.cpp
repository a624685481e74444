/*
 * Clones score objects by serialising them into a memory buffer and parsing it back.
 */
#include "score/MemoryCopy.h"

#include "services/ZazStream.h"

bool CopyThroughMemory(const std::function<void(CZazWriter&)>& write, CLoadedObjects& copies,
                       const CObjectFactory& factory) {
    CZazWriter writer;
    write(writer);
    if (writer.Failed())
        return false;
    CZazReader reader(writer);
    const ZazRecordsResult result = ReadZAZObjects(copies, reader, factory);
    // Sorted before the result is tested, so a partial read is ordered too.
    copies.SortByKind();
    return result == ZazRecordsResult::Complete;
}
