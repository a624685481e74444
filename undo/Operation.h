#pragma once
// Operations: every change of a score or of a MIDI model is one of these objects. An operation keeps the
// ids of its targets, never pointers across steps, so it finds an object again after undo re-created it.
#include "services/SmallPool.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class IUndoDocument;

class COperation {
public:
    COperation() = default;
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;
    virtual ~COperation();

    // A large edit records an operation for every object it touches (SmallPool.h).
    static void* operator new(std::size_t size) { return smallpool::AllocateObject(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        smallpool::ReleaseObject(block, size);
    }

    // The operation that undoes this one when executed after it; null when it cannot be built.
    virtual std::unique_ptr<COperation> CreateInverse() = 0;
    // Performs the change; false when the target cannot be found (nothing changed then).
    virtual bool Execute() = 0;
    // Whether `next`, executed after this one, can be folded into this one. Only operations with a
    // non-zero merge key are ever asked, and only about one with a non-zero key.
    virtual bool CanMerge(const COperation& next) const;
    // A hash that `next` shares with this one whenever CanMerge(next) holds (sharing it proves nothing);
    // it must not change while the operation sits in a step. Empty when CanMerge may accept operations
    // of other buckets: such operations are asked one by one.
    virtual std::optional<size_t> MergeBucket() const;
    // Folds `next` into this one and releases it; returns true. The base merges nothing.
    virtual bool Merge(std::unique_ptr<COperation>& next);
    // Forgets cached object pointers, so that the next Execute looks them up again.
    virtual void Reset();

    std::string name;
    // String-table id of an undo step's caption; 0 for atoms.
    int32_t captionId = 0;
    // Non-zero for the classes whose successive changes of one value merge.
    int32_t mergeKey = 0;
};

// Merge keys of the mergeable classes; the key is compared, not the class.
enum : int32_t {
    kMergeKeyMeasureChunkMove = 1,
    kMergeKeySystemResize = 2,
    kMergeKeyStemHeight = 4,
    kMergeKeyPitch = 5,
    kMergeKeyPoint = 6,
    kMergeKeyLongChunkProperty = 7,
    kMergeKeyNoteHeadParam = 8,
};

// The base of every operation that changes one object.
class CAtomOperation : public COperation {
public:
    // Gives the operation the document whose model it addresses.
    virtual void SetContext(IUndoDocument* document) = 0;
    // Base rule: both carry the same non-zero merge key.
    virtual bool IsSameTarget(const CAtomOperation& other) const;
};

// An ordered group of operations, oldest first: one undo step.
class CMultiOperation : public COperation {
public:
    explicit CMultiOperation(int32_t captionId);
    explicit CMultiOperation(std::string name);
    ~CMultiOperation() override;

    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

    // Takes an operation that has just been executed: merges it into the newest child that accepts
    // it, or appends it.
    void Add(std::unique_ptr<COperation> operation);

    int32_t GetCount() const { return int32_t(children.size()); }
    const std::list<std::unique_ptr<COperation>>& GetChildren() const { return children; }

private:
    struct MergeCandidate {
        size_t order; // place among the children
        COperation* operation;
    };

    std::list<std::unique_ptr<COperation>> children;
    // The children with a merge key, oldest first: by bucket, and those without one. A paste adds
    // thousands of children to one step; this keeps each Add from asking all of them.
    std::unordered_map<size_t, std::vector<MergeCandidate>> mergeBuckets;
    std::vector<MergeCandidate> unbucketed;
};
