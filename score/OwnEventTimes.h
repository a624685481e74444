#pragma once
#include "score/ThreadScope.h"

// While one of these lives on a thread, a chunk that comes to or leaves a measure there recomputes that
// measure's event times only, not those of every measure of its system. For a job that writes a whole
// score one measure after another (the MIDI conversion): the other measures of a system have not changed,
// so their times stay as they are, and the job computes every measure's times once more when it ends.
using COwnEventTimes = CThreadScope<struct OwnEventTimesTag>;

// While one of these lives on a thread, a chunk that comes to or leaves a measure times nothing: for a
// score being torn down, whose times nobody reads again (each beam segment leaving its measure timed the
// whole system again, a fifth of the time a converted score took from start to end), and for span segments
// filed anew, which are no events and so leave every time as it was.
using CNoEventTimes = CThreadScope<struct NoEventTimesTag>;
