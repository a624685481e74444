#pragma once
// Copies of score objects through a ZAZ stream in memory: the source writes its records (no header), the
// records are read back as new objects and sorted by kind, so that parts come before staves, staves before
// systems, and so on. The caller attaches the copies, links them and gives them fresh ids from the target
// document's counter.
#include "score/ObjectFactory.h"

#include <functional>

class CZazWriter;

// False when the records could not be written or read back whole; `copies` then holds what was read.
bool CopyThroughMemory(const std::function<void(CZazWriter&)>& write, CLoadedObjects& copies,
                       const CObjectFactory& factory = GetObjectFactory());
