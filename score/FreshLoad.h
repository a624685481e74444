#pragma once
#include "score/ThreadScope.h"

// While one of these lives on a thread, the objects of a score file being loaded there are finished one by
// one (their after-load passes), and the loader then runs the passes that span the whole score itself:
// key signatures and clefs linked for every part, event times, pagination. A pass an object would run only
// for the loader to run it again over everything leaves its share to the loader meanwhile.
using CFreshLoadScope = CThreadScope<struct FreshLoadScopeTag>;

// While one of these lives on a thread, the records of a current score file are being linked there, and
// every object the load keeps is finished by its after-load pass before anything reads it: work that pass
// does again is left to it.
using CFreshLinkScope = CThreadScope<struct FreshLinkScopeTag>;
