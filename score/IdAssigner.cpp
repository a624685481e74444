#include "score/IdAssigner.h"

void CIdAssigner::AssignNewIds(const CScoreObjectList& list) {
    if (!counter)
        return;
    for (CScoreObject* object : list) {
        if (object)
            object->SetId(TakeNextId(*counter));
    }
}
