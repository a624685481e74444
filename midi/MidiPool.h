#pragma once
// The MIDI model's small objects (events, their list nodes, measures and columns) come from the program's
// small-object pool; the model keeps its own name for it.
#include "services/SmallPool.h"

namespace midipool = smallpool;
