#include "undo/Operation.h"

COperation::~COperation() = default;

bool COperation::CanMerge(const COperation&) const {
    return false;
}

std::optional<size_t> COperation::MergeBucket() const {
    return std::nullopt;
}

bool COperation::Merge(std::unique_ptr<COperation>&) {
    return false;
}

void COperation::Reset() {}

bool CAtomOperation::IsSameTarget(const CAtomOperation& other) const {
    return mergeKey != 0 && mergeKey == other.mergeKey;
}

CMultiOperation::CMultiOperation(int32_t caption) {
    captionId = caption;
}

CMultiOperation::CMultiOperation(std::string groupName) {
    name = std::move(groupName);
}

CMultiOperation::~CMultiOperation() = default;

std::unique_ptr<COperation> CMultiOperation::CreateInverse() {
    auto inverse = std::make_unique<CMultiOperation>(name + " - inverted");
    // The children's inverses run newest first.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        std::unique_ptr<COperation> childInverse = (*child)->CreateInverse();
        // A child that cannot be taken back has nothing to undo.
        if (childInverse)
            inverse->Add(std::move(childInverse));
    }
    return inverse;
}

bool CMultiOperation::Execute() {
    // A child whose target is gone is skipped; the others still run.
    for (auto& child : children) {
        child->Execute();
        child->Reset();
    }
    return true;
}

void CMultiOperation::Add(std::unique_ptr<COperation> operation) {
    if (!operation)
        return;
    // It has run; a redo looks its objects up again.
    operation->Reset();
    if (operation->mergeKey == 0) {
        children.push_back(std::move(operation));
        return;
    }
    const std::optional<size_t> bucket = operation->MergeBucket();
    // The newest child that accepts it: a child with a bucket only accepts one of its own bucket, a
    // child without one may accept anything.
    static const std::vector<MergeCandidate> kNone;
    const std::vector<MergeCandidate>* same = &kNone;
    if (bucket) {
        if (auto found = mergeBuckets.find(*bucket); found != mergeBuckets.end())
            same = &found->second;
    }
    size_t inSame = same->size();
    size_t inOthers = unbucketed.size();
    while (inSame > 0 || inOthers > 0) {
        const bool takeSame =
            inOthers == 0 || (inSame > 0 && (*same)[inSame - 1].order > unbucketed[inOthers - 1].order);
        COperation* child = takeSame ? (*same)[--inSame].operation : unbucketed[--inOthers].operation;
        if (child->CanMerge(*operation)) {
            child->Merge(operation);
            child->Reset();
            if (!operation)
                return;
            break; // a merge that declined keeps the operation as a child of its own
        }
    }
    const MergeCandidate candidate{children.size(), operation.get()};
    if (bucket)
        mergeBuckets[*bucket].push_back(candidate);
    else
        unbucketed.push_back(candidate);
    children.push_back(std::move(operation));
}
